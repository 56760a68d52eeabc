// What in a recipe will not stop it but is probably a mistake, and what the page is told
// when it hands the program a recipe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/recipe.h"

namespace vornik {

// Steps no path reaches, then enter steps whose variable nothing saves; empty when none.
std::vector<std::string> recipe_warnings(const Recipe& recipe);

// The two lists the page gets for a recipe it hands over.
struct RecipeReport {
    std::vector<std::string> errors;    // recipe_problems
    std::vector<std::string> warnings;  // recipe_warnings
    bool operator==(const RecipeReport&) const = default;
};
RecipeReport recipe_report(const Recipe& recipe);

// The target a newly handed recipe makes current while idle: its own target as written
// (not trimmed) unless that is absent or blank, else the program's default target.
std::string recipe_target_name(const Recipe& recipe, std::string_view default_target);

}  // namespace vornik
