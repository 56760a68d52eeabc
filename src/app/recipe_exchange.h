// Importing a recipe from any file and exporting one to any file through the file dialogs.
// Both block on the dialog: run them on the blocking pool.
#pragma once

#include <expected>
#include <string>

#include "app/file_dialog.h"
#include "core/json.h"
#include "core/recipe.h"

namespace vornik::app {

inline constexpr const char* kNotARecipe = "That isn’t a Vornik recipe";

// `import_pick`: null when the dialog was cancelled, else {"other_app", "recipe"} with the
// recipe as read. Nothing is written. The failure is the user's sentence.
std::expected<json::Value, std::string> import_pick(const DialogRunner& dialog);

// `export_recipe`: false when the dialog was cancelled, true once the recipe is written to the
// chosen path, exactly as chosen. The failure is the system's description.
std::expected<json::Value, std::string> export_recipe(const DialogRunner& dialog, const Recipe& recipe);

}  // namespace vornik::app
