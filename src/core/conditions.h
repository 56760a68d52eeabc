// Answers a recipe's questions about the game: true, false, or cannot check (none).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/recipe.h"
#include "core/runner.h"

namespace vornik {

// The one comparison of a measured number (left) with a condition's value (right).
// NaN compares false for every operator but ne.
bool compare_op(Cmp cmp, double left, double right);

// The text a named box shows: from the live watcher while a watcher's condition is
// evaluated, recognised afresh otherwise. None when the box is unknown or unreadable.
std::optional<std::string> box_text(Runner& r, std::string_view box);

// True, false, or none when it cannot be checked. Never changes the variables.
std::optional<bool> eval_cond(Runner& r, const Cond& cond);

}  // namespace vornik
