#include "app/recipe_files.h"

#include <cerrno>
#include <system_error>

#include "app/file_io.h"
#include "app/slug.h"
#include "core/recipe_json.h"
#include "core/text.h"

#include <algorithm>

namespace vornik::app {
namespace {

constexpr uint64_t kDefaultWaitMs = 300000;        // five minutes between jumps
constexpr uint64_t kDefaultMaxRuntimeS = 28800;    // eight hours

std::string in_quotes(std::string_view name) { return "“" + std::string(name) + "”"; }

}  // namespace

std::filesystem::path recipe_path(const std::filesystem::path& recipes_dir, std::string_view name) {
    return recipes_dir / (slugify(name) + ".json");
}

bool has_recipe_extension(std::string_view file_name) {
    size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return file_name.substr(dot + 1) == "json";
}

std::vector<Recipe> scan_recipes(const std::filesystem::path& recipes_dir) {
    std::vector<Recipe> recipes;
    std::error_code ec;
    std::filesystem::directory_iterator it(recipes_dir, ec);
    if (ec) return recipes;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::filesystem::path& path = it->path();
        if (!has_recipe_extension(path.filename().string())) continue;
        auto text = read_small_file(path);
        if (!text) continue;
        auto recipe = recipe_from_json(*text);
        if (!recipe) continue;
        recipes.push_back(std::move(*recipe));
    }
    return recipes;
}

void sort_recipes(std::vector<Recipe>& recipes) {
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(recipes.size());
    for (size_t i = 0; i < recipes.size(); ++i) keys.emplace_back(lowercase_full(recipes[i].name), i);
    // std::string compares as unsigned bytes (char_traits<char>::compare is memcmp-like).
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Recipe> sorted;
    sorted.reserve(recipes.size());
    for (auto& [key, index] : keys) sorted.push_back(std::move(recipes[index]));
    recipes = std::move(sorted);
}

json::Value list_recipes(const std::filesystem::path& recipes_dir) {
    std::vector<Recipe> recipes = scan_recipes(recipes_dir);
    sort_recipes(recipes);
    json::Array out;
    out.reserve(recipes.size());
    for (const Recipe& r : recipes) out.push_back(recipe_to_value(r));
    return json::Value(std::move(out));
}

std::expected<json::Value, std::string> save_recipe(const std::filesystem::path& recipes_dir, const Recipe& recipe,
                                                    const std::optional<std::string>& previous) {
    std::string slug = slugify(recipe.name);
    std::filesystem::path path = recipes_dir / (slug + ".json");
    // Two names with one slug would share this file: saving one must not wipe out the other.
    if (auto existing = read_small_file(path)) {
        if (auto held = recipe_from_json(*existing)) {
            bool same = held->name == recipe.name || (previous && held->name == *previous);
            if (!same)
                return std::unexpected("The recipe " + in_quotes(held->name) + " is already saved as " + slug +
                                       ".json. Give this recipe a name that differs in more than case or "
                                       "punctuation.");
        }
    } else if (existing.error().error != ENOENT && existing.error().error != 0) {
        return std::unexpected(existing.error().message);
    }
    auto written = write_file_atomically(path, recipe_to_json_pretty(recipe));
    if (!written) return std::unexpected(written.error());
    if (previous) {
        std::string old_slug = slugify(*previous);
        if (old_slug != slug) {
            std::error_code ignored;
            std::filesystem::remove(recipes_dir / (old_slug + ".json"), ignored);
        }
    }
    return json::Value(nullptr);
}

json::Value delete_recipe(const std::filesystem::path& recipes_dir, std::string_view name) {
    std::error_code ignored;
    std::filesystem::remove(recipe_path(recipes_dir, name), ignored);
    return json::Value(nullptr);
}

Recipe default_recipe() {
    Recipe r;
    r.version = 1;
    r.name = "Anti-idle jump";
    r.steps.push_back(step::Label{"Start"});
    r.steps.push_back(step::Jump{});
    r.steps.push_back(step::Wait{kDefaultWaitMs});
    r.steps.push_back(step::Repeat{"Start", std::nullopt});
    r.limits = Limits{kDefaultMaxRuntimeS, std::nullopt, std::nullopt};
    return r;
}

std::expected<void, std::string> prepare_recipes_folder(const std::filesystem::path& recipes_dir,
                                                        const std::function<Recipe()>& make_default) {
    std::error_code ec;
    std::filesystem::create_directories(recipes_dir, ec);
    if (ec) return std::unexpected(ec.message());
    // Left by a save the program was killed in; the recipe it replaced is still in place.
    remove_stale_temp_files(recipes_dir);
    std::filesystem::directory_iterator it(recipes_dir, ec);
    if (ec) return std::unexpected(ec.message());
    if (it != std::filesystem::directory_iterator()) return {};
    if (!make_default) return {};
    return write_file_atomically(recipes_dir / kDefaultRecipeFile, recipe_to_json_pretty(make_default()));
}

}  // namespace vornik::app
