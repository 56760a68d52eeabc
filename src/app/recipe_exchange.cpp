#include "app/recipe_exchange.h"

#include <vector>

#include "app/file_io.h"
#include "app/slug.h"
#include "core/recipe_json.h"
#include "core/text.h"
#include "core/validate.h"

namespace vornik::app {
namespace {

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

}  // namespace

std::expected<json::Value, std::string> import_pick(const DialogRunner& dialog) {
    std::optional<std::string> path = dialog(open_dialog_args());
    if (!path) return json::Value(nullptr);
    auto text = read_small_file(*path);
    if (!text) {
        // A FIFO, a device or a huge file is no recipe; reading it could hang or exhaust us.
        if (text.error().error == 0) return std::unexpected(kNotARecipe);
        return std::unexpected(text.error().message);
    }
    auto recipe = recipe_from_json(*text);
    if (!recipe) return std::unexpected(kNotARecipe);
    std::vector<std::string> problems = validate_recipe(*recipe);
    if (!problems.empty()) return std::unexpected(join(problems, ". "));
    json::Object reply;
    std::optional<std::string> other = recipe_other_app(*recipe);
    reply.push_back({"other_app", other ? json::Value(*other) : json::Value(nullptr)});
    reply.push_back({"recipe", recipe_to_value(*recipe)});
    return json::Value(std::move(reply));
}

std::expected<json::Value, std::string> export_recipe(const DialogRunner& dialog, const Recipe& recipe) {
    std::optional<std::string> path = dialog(save_dialog_args(slugify(recipe.name) + ".json"));
    if (!path) return json::Value(false);
    auto written = write_file_atomically(*path, recipe_to_json_pretty(recipe));
    if (!written) return std::unexpected(written.error());
    return json::Value(true);
}

}  // namespace vornik::app
