// Watching while the user plays: only the watchers of one box run, they act even while the
// user uses mouse and keyboard, and a watcher that jumps to a label plays that label's
// section of steps before watching goes on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/recipe.h"
#include "core/run_records.h"
#include "core/runner.h"

namespace vornik {

// The problem that keeps a watch run from starting, added after the recipe's own problems;
// none when the box can be watched.
std::optional<std::string> watch_problem(const Recipe& recipe, std::string_view box);

// The watch loop, from just after Running was sent to the reason the run ends.
StopReason run_watch(Runner& r);

}  // namespace vornik
