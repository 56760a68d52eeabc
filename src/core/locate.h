// Where to click a text among recognised lines, by position within the lines' characters.
// Used when the recognition engine gives no exact box for the text.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/host.h"

namespace vornik {

// A point in fractions of the recognised picture, or nothing when no line (nor run of lines)
// holds the text. Texts are compared after normalize_whitespace.
std::optional<Point> locate_in_items(const std::vector<TextItem>& items, std::string_view text);

}  // namespace vornik
