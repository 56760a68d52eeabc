#include "core/recipe_reply.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/recipe_json.h"
#include "core/validate.h"

namespace vornik {

std::expected<Recipe, std::string> recipe_from_reply(std::string_view reply) {
    const auto first = reply.find('{');
    const auto last = reply.rfind('}');
    if (first == std::string_view::npos || last == std::string_view::npos || last < first)
        return std::unexpected(std::string("The reply had no recipe in it"));
    auto recipe = recipe_from_json(reply.substr(first, last - first + 1));
    if (!recipe) return std::unexpected(recipe.error().display());
    const auto errors = validate_recipe(*recipe);
    if (!errors.empty()) return std::unexpected(fmt::format("{}", fmt::join(errors, ". ")));
    return std::move(*recipe);
}

}  // namespace vornik
