// Small pure text and lookup functions shared by the runner, the host and the application.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host.h"
#include "core/recipe.h"

namespace vornik {

// Full Unicode lower-casing (one character may become several, final sigma included).
// Bytes that are not well-formed UTF-8 are kept as they are.
std::string lowercase_full(std::string_view text);

// The text without Unicode White_Space at either end.
std::string_view trim_whitespace(std::string_view text);

// The bytes as UTF-8 text: each ill-formed sequence becomes U+FFFD.
std::string valid_utf8(std::string_view bytes);

// True when the text is empty or holds only Unicode White_Space characters.
bool is_blank(std::string_view text);

// Splits at every run of Unicode White_Space, drops empty pieces, joins them with one
// space and lower-cases the result: "  Play\tNOW \n" gives "play now".
std::string normalize_whitespace(std::string_view text);

// The items' texts joined with one space, in list order; every item counts, nothing is trimmed.
std::string join_words(const std::vector<TextItem>& items);

// The first number in recognised text, with a K, M or B suffix applied; none when there is none.
std::optional<double> parse_number_in_text(std::string_view text);

// Index of the first label step whose name is exactly `name` (no trimming, no case folding).
std::optional<std::size_t> find_label_index(const std::vector<Step>& steps, std::string_view name);

// Whether the condition reads the box of exactly this name; a `not` asks the condition inside it.
bool cond_looks_at_box(const Cond& cond, std::string_view box);

// The application the recipe names when it is another one than the game, as stored.
std::optional<std::string> recipe_other_app(const Recipe& recipe);

inline std::vector<Case> clone_cases(const std::vector<Case>& cases) { return cases; }

}  // namespace vornik
