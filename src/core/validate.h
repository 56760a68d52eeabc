// What is wrong with a recipe, as sentences for the user, in a fixed order.
#pragma once

#include <string>
#include <vector>

#include "core/recipe.h"

namespace vornik {

// Duplicate labels and boxes, boxes off the window, and steps or watchers naming a box or
// label that does not exist; empty when the recipe can run.
std::vector<std::string> validate_recipe(const Recipe& recipe);

// validate_recipe, then one sentence for each key, hold or release step with an unknown key.
std::vector<std::string> recipe_problems(const Recipe& recipe);

}  // namespace vornik
