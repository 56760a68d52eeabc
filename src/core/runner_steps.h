// The pieces steps are built from, beyond those of runner.h: where a click lands, how a
// failed step retries, the text an enter step types and which switch case applies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/recipe.h"
#include "core/runner.h"

namespace vornik {

// The point a target names, in window fractions; none when its box is missing or the text
// is not on screen.
std::optional<Point> resolve_target(Runner& r, const Target& target);

// Moves there, settles, then clicks `count` times.
StepOutcome click_at(Runner& r, Point p, uint8_t button, uint32_t count);

// Counts one more failure of step `index`: none means try the step again, otherwise the
// outcome is on_fail's flow once the retries are used up.
std::optional<StepOutcome> handle_failure(Runner& r, const std::string& text, const Fail& on_fail,
                                          size_t index);

// What an enter step types for a value: whole numbers below 10^15 as integers, others with
// at most six decimals, "inf", "-inf" or "NaN".
std::string entered_text(double value);

// The first case whose text occurs in the (already lower-cased) box text.
const Case* find_case(const std::vector<Case>& cases, std::string_view lowered_text);

}  // namespace vornik
