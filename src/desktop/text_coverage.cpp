#include "desktop/text_coverage.h"

#include <algorithm>
#include <cmath>

#include "desktop/pixel_regions.h"

namespace vornik {
namespace {

constexpr double kGlyphHeight = 0.5;  // of the read glyphs' median height: lower ink is a mark or a speck
constexpr double kGlyphWidth = 0.2;   // ...and narrower ink a sliver of a read glyph drawn thicker
constexpr double kSlack = 0.1;        // of that height: ink this close around a read glyph is its own
constexpr double kSpeck = 0.02;       // of its square: smaller shapes are specks

}  // namespace

bool ink_left_unread(const PreparedText& p, const std::vector<GlyphBox>& read) {
    std::vector<int> heights;
    int top = p.height, bottom = 0;
    for (const GlyphBox& g : read)
        if (g.bottom > g.top && g.right > g.left) {
            heights.push_back(g.bottom - g.top);
            top = std::min(top, g.top);
            bottom = std::max(bottom, g.bottom);
        }
    std::vector<uint8_t> ink(p.grey.size());
    for (size_t i = 0; i < ink.size(); ++i) ink[i] = p.grey[i] < 128;
    if (heights.empty()) return std::find(ink.begin(), ink.end(), 1) != ink.end();
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    const double glyph = heights[heights.size() / 2];
    const int slack = static_cast<int>(std::lround(kSlack * glyph));
    for (const GlyphBox& g : read) {
        for (int y = std::max(0, g.top - slack); y < std::min(p.height, g.bottom + slack); ++y)
            for (int x = std::max(0, g.left - slack); x < std::min(p.width, g.right + slack); ++x)
                ink[size_t(y) * p.width + x] = 0;
    }
    // The ink left, less specks, within the read line's rows: its extent column by column.
    std::vector<int> label;
    const std::vector<PixelRegion> shapes =
        pixel_regions(p.width, p.height, [&](size_t i) { return ink[i] ? 0 : -1; }, label);
    std::vector<int> col_top(size_t(p.width), p.height), col_bottom(size_t(p.width), -1);
    const double speck = std::max(4.0, kSpeck * glyph * glyph);
    for (const PixelRegion& s : shapes) {
        if (s.area < speck || s.y1 < top - slack || s.y0 >= bottom + slack) continue;
        for (int y = s.y0; y <= s.y1; ++y)
            for (int x = s.x0; x <= s.x1; ++x) {
                if (label[size_t(y) * p.width + x] != &s - shapes.data()) continue;
                col_top[size_t(x)] = std::min(col_top[size_t(x)], y);
                col_bottom[size_t(x)] = std::max(col_bottom[size_t(x)], y);
            }
    }
    // Runs of columns holding ink (gaps under the slack bridged) as tall and wide as a glyph.
    int run_start = -1, run_top = 0, run_bottom = 0, last = -1;
    const auto glyph_sized = [&](int end) {
        return end - run_start >= std::max(2.0, kGlyphWidth * glyph) && run_bottom - run_top + 1 >= kGlyphHeight * glyph;
    };
    for (int x = 0; x < p.width; ++x) {
        if (col_bottom[size_t(x)] < 0) continue;
        if (run_start < 0 || x - last > slack + 1) {
            if (run_start >= 0 && glyph_sized(last + 1)) return true;
            run_start = x;
            run_top = col_top[size_t(x)];
            run_bottom = col_bottom[size_t(x)];
        }
        run_top = std::min(run_top, col_top[size_t(x)]);
        run_bottom = std::max(run_bottom, col_bottom[size_t(x)]);
        last = x;
    }
    return run_start >= 0 && glyph_sized(last + 1);
}

}  // namespace vornik
