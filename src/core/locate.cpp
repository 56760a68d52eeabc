#include "core/locate.h"

#include <algorithm>
#include <string>

#include <unicode/utf8.h>

#include "core/text.h"

namespace vornik {
namespace {

// Positions in these rules count Unicode characters, not bytes.
std::u32string chars_of(std::string_view utf8) {
    std::u32string out;
    int32_t i = 0;
    const auto n = static_cast<int32_t>(utf8.size());
    while (i < n) {
        UChar32 c = 0;
        U8_NEXT(utf8.data(), i, n, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

Point point_in(const TextItem& item, double fx) {
    return {item.x + fx * item.w, item.y + item.h / 2};
}

}  // namespace

std::optional<Point> locate_in_items(const std::vector<TextItem>& items, std::string_view text) {
    const std::u32string t = chars_of(normalize_whitespace(text));
    if (t.empty()) return std::nullopt;

    std::vector<std::u32string> lines;
    lines.reserve(items.size());
    for (const TextItem& item : items) lines.push_back(chars_of(normalize_whitespace(item.text)));

    // Inside one line: the middle of the text's own characters.
    for (size_t i = 0; i < items.size(); ++i) {
        const std::u32string& n = lines[i];
        const size_t at = n.find(t);
        if (at == std::u32string::npos) continue;
        const double g = static_cast<double>(std::max<size_t>(n.size(), 1));
        const double fx = std::min(static_cast<double>(at) + static_cast<double>(t.size()) / 2, g) / g;
        return point_in(items[i], fx);
    }

    // Across lines: in the first line involved, halfway between the text's start and the line's end.
    std::u32string joined;
    std::vector<size_t> starts;
    starts.reserve(lines.size());
    for (const std::u32string& n : lines) {
        if (!joined.empty()) joined.push_back(U' ');
        starts.push_back(joined.size());
        joined += n;
    }
    const size_t p = joined.find(t);
    if (p == std::u32string::npos) return std::nullopt;
    size_t i = 0;
    for (size_t k = 0; k < starts.size(); ++k) {
        if (starts[k] <= p) i = k;
    }
    const double g = static_cast<double>(p - starts[i]);
    const double c = static_cast<double>(lines[i].size());
    const double rest = std::max(c - g, 0.0);
    const double l = std::max(c, 1.0);
    return point_in(items[i], std::min(g + rest / 2, l) / l);
}

}  // namespace vornik
