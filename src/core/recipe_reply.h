// A recipe inside free text, as a language model answers: cut from the first "{" to the last
// "}", read, and validated.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/recipe.h"

namespace vornik {

// The recipe, or the problem to tell the model: "The reply had no recipe in it", the reader's
// error with its position, or the validation errors joined with ". ".
std::expected<Recipe, std::string> recipe_from_reply(std::string_view reply);

}  // namespace vornik
