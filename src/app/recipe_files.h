// The recipes folder: one pretty JSON file per recipe, named after the recipe's slug. Listing,
// saving (also under a new name), deleting, and the recipe a new installation starts with.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/recipe.h"

namespace vornik::app {

inline constexpr std::string_view kDefaultRecipeFile = "anti-idle-jump.json";

// recipes_dir / (slug + ".json").
std::filesystem::path recipe_path(const std::filesystem::path& recipes_dir, std::string_view name);

// Whether the listing looks at a file of this name: its extension, the text after its last dot,
// is exactly "json" (a name whose only dot comes first has none).
bool has_recipe_extension(std::string_view file_name);

// Every recipe that reads from the folder, in the listing's order: regular files of at most
// 4 MiB with the recipe extension that parse as a recipe. An unreadable folder gives none.
std::vector<Recipe> scan_recipes(const std::filesystem::path& recipes_dir);

// Sorted by name, lower-cased by Unicode's rules and compared byte by byte; equal names keep
// their order.
void sort_recipes(std::vector<Recipe>& recipes);

// The reply of `recipes_list`: the sorted recipes, each in the compact form.
json::Value list_recipes(const std::filesystem::path& recipes_dir);

// `recipe_save`: writes the recipe to its slug's file (atomically); with `previous` naming
// another slug, removes that file after the write. Refuses to replace a file that holds a
// recipe of another name. The failure is the user's sentence.
std::expected<json::Value, std::string> save_recipe(const std::filesystem::path& recipes_dir, const Recipe& recipe,
                                                    const std::optional<std::string>& previous);

// `recipe_delete`: removes the slug's file; every failure is ignored. Answers null.
json::Value delete_recipe(const std::filesystem::path& recipes_dir, std::string_view name);

// The recipe a new installation starts with: it jumps every five minutes for eight hours.
Recipe default_recipe();

// Start-up: creates the folder with its parents, removes what saves that were cut short left
// behind and, when it then holds no entry at all, writes the recipe `make_default` gives into
// it (nothing when it is empty). The failure is the system's description.
std::expected<void, std::string> prepare_recipes_folder(const std::filesystem::path& recipes_dir,
                                                        const std::function<Recipe()>& make_default = default_recipe);

}  // namespace vornik::app
