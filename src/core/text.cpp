#include "core/text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <limits>
#include <system_error>
#include <type_traits>
#include <variant>

namespace vornik {
namespace {

// The game every recipe is made for unless it names another application.
constexpr std::string_view kGameName = "Roblox";

// One UTF-8 character at `i`, which moves past it; negative for a byte that starts no
// well-formed character (then only that byte is passed over).
UChar32 next_code_point(std::string_view text, std::size_t& i) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data() + i);
    const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size() - i, U8_MAX_LENGTH));
    int32_t used = 0;
    UChar32 c = 0;
    U8_NEXT(bytes, used, length, c);
    i += static_cast<std::size_t>(used);
    return c;
}

bool is_white_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

// Reads a run of digits with at most one inner dot. Too large for a double reads as
// infinity; too small (only possible below 1) reads as 0.
std::optional<double> read_decimal(std::string_view run) {
    double value = 0;
    const auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), value, std::chars_format::fixed);
    if (end != run.data() + run.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        const std::string_view whole = run.substr(0, run.find('.'));
        const bool at_least_one = whole.find_first_not_of('0') != std::string_view::npos;
        return at_least_one ? std::numeric_limits<double>::infinity() : 0.0;
    }
    if (ec != std::errc{}) return std::nullopt;
    return value;
}

// The factor a K, M or B right after the number stands for, unless it begins a word ("5km").
double suffix_factor(std::string_view text, std::size_t at) {
    if (at >= text.size()) return 1;
    double factor = 1;
    switch (ascii_upper(text[at])) {
        case 'K': factor = 1e3; break;
        case 'M': factor = 1e6; break;
        case 'B': factor = 1e9; break;
        default: return 1;
    }
    std::size_t next = at + 1;
    if (next < text.size()) {
        const UChar32 c = next_code_point(text, next);
        if (c >= 0 && u_isUAlphabetic(c)) return 1;
    }
    return factor;
}

}  // namespace

std::string lowercase_full(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: no Turkish or Lithuanian special cases, the same result everywhere.
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                              nullptr, status);
    if (U_FAILURE(status)) return std::string(text);
    return out;
}

std::string_view trim_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!is_white_space(next_code_point(text, next))) break;
        begin = next;
    }
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        if (!is_white_space(next_code_point(text, i))) end = i;
    }
    return text.substr(begin, end - begin);
}

std::string valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t start = i;
        if (next_code_point(bytes, i) < 0) {
            out += "\xEF\xBF\xBD";
            continue;
        }
        out.append(bytes.substr(start, i - start));
    }
    return out;
}

bool is_blank(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (!is_white_space(next_code_point(text, i))) return false;
    }
    return true;
}

std::string normalize_whitespace(std::string_view text) {
    std::string joined;
    joined.reserve(text.size());
    std::size_t piece_start = 0;
    auto take_piece = [&](std::size_t piece_end) {
        if (piece_end == piece_start) return;
        if (!joined.empty()) joined.push_back(' ');
        joined.append(text.substr(piece_start, piece_end - piece_start));
    };
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        if (is_white_space(next_code_point(text, i))) {
            take_piece(at);
            piece_start = i;
        }
    }
    take_piece(text.size());
    return lowercase_full(joined);
}

std::string join_words(const std::vector<TextItem>& items) {
    std::string joined;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) joined.push_back(' ');
        joined += items[i].text;
    }
    return joined;
}

std::optional<double> parse_number_in_text(std::string_view text) {
    std::string plain;  // the comma is a thousands mark, never a decimal mark
    plain.reserve(text.size());
    std::copy_if(text.begin(), text.end(), std::back_inserter(plain), [](char c) { return c != ','; });

    const auto first = std::find_if(plain.begin(), plain.end(), is_ascii_digit);
    if (first == plain.end()) return std::nullopt;
    // Recognition reads 0 as o or O inside numbers, so they belong to the run.
    const auto in_run = [](char c) { return is_ascii_digit(c) || c == '.' || c == 'o' || c == 'O'; };
    const auto last = std::find_if_not(first, plain.end(), in_run);

    std::string run(first, last);
    std::replace_if(run.begin(), run.end(), [](char c) { return c == 'o' || c == 'O'; }, '0');
    while (run.back() == '.') run.pop_back();
    if (std::count(run.begin(), run.end(), '.') > 1) return std::nullopt;

    const auto number = read_decimal(run);
    if (!number) return std::nullopt;
    return *number * suffix_factor(plain, static_cast<std::size_t>(last - plain.begin()));
}

std::optional<std::size_t> find_label_index(const std::vector<Step>& steps, std::string_view name) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto* label = std::get_if<step::Label>(&steps[i].v);
        if (label != nullptr && label->name == name) return i;
    }
    return std::nullopt;
}

bool cond_looks_at_box(const Cond& cond, std::string_view box) {
    const Cond* c = &cond;
    while (const auto* inner = std::get_if<cond::Not>(&c->v)) {
        c = inner->cond.operator->();
        if (c == nullptr) return false;  // a moved-from condition looks at nothing
    }
    return std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, cond::Var> || std::is_same_v<K, cond::Not>) {
                return false;
            } else {
                return k.region == box;
            }
        },
        c->v);
}

std::optional<std::string> recipe_other_app(const Recipe& recipe) {
    if (!recipe.target || is_blank(*recipe.target)) return std::nullopt;
    if (equals_ignoring_ascii_case(*recipe.target, kGameName)) return std::nullopt;
    return *recipe.target;
}

}  // namespace vornik
