#include "desktop/text_coverage.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "desktop/pixel_regions.h"

namespace vornik {
namespace {

constexpr double kGlyphHeight = 0.5;  // of the read glyphs' median height: lower ink is a mark or a speck
constexpr double kGlyphWidth = 0.2;   // ...and narrower ink a sliver of a read glyph drawn thicker
constexpr double kSlack = 0.1;        // of that height: ink this close around a read glyph is its own
constexpr double kSpeck = 0.02;       // of its square: smaller shapes are specks
constexpr double kSpread = 1.5;  // times the distance of most ink from the text's colour...
constexpr int kNearColour = 40;  // ...and at least this (RGB): nearer pixels are of the text's colour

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
    int left = p.width, right = 0;
    for (const GlyphBox& g : read) {
        left = std::min(left, g.left);
        right = std::max(right, g.right);
    }
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    const double glyph = heights[heights.size() / 2];
    const int slack = static_cast<int>(std::lround(kSlack * glyph));
    for (const GlyphBox& g : read) {
        for (int y = std::max(0, g.top - slack); y < std::min(p.height, g.bottom + slack); ++y)
            for (int x = std::max(0, g.left - slack); x < std::min(p.width, g.right + slack); ++x)
                ink[size_t(y) * p.width + x] = 0;
    }
    // The ink left before and after the text read, less specks, within the read line's rows: its
    // extent column by column. Ink between read glyphs is the engine's to judge (a button's rim,
    // a glyph's stray part), and is mostly no glyph.
    std::vector<int> label;
    const std::vector<PixelRegion> shapes =
        pixel_regions(p.width, p.height, [&](size_t i) { return ink[i] ? 0 : -1; }, label);
    std::vector<int> col_top(size_t(p.width), p.height), col_bottom(size_t(p.width), -1);
    const double speck = std::max(4.0, kSpeck * glyph * glyph);
    for (const PixelRegion& s : shapes) {
        if (s.area < speck || s.y1 < top - slack || s.y0 >= bottom + slack) continue;
        for (int y = s.y0; y <= s.y1; ++y)
            for (int x = s.x0; x <= s.x1; ++x) {
                if ((x >= left && x < right) || label[size_t(y) * p.width + x] != &s - shapes.data()) continue;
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

bool colour_left_unread(const Image& picture, const PreparedText& p, const std::vector<GlyphBox>& read) {
    const int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
    if (read.empty() || w == 0 || h == 0 || p.scale_x <= 0 || p.scale_y <= 0) return false;
    const auto px = [&](double x) { return std::clamp(static_cast<int>((x - p.margin) / p.scale_x), 0, w - 1); };
    const auto py = [&](double y) { return std::clamp(static_cast<int>((y - p.margin) / p.scale_y), 0, h - 1); };
    // The text's colour: the median of each channel under the read glyphs' ink.
    std::array<std::vector<int>, 3> channels;
    for (const GlyphBox& g : read)
        for (int y = std::max(0, g.top); y < std::min(p.height, g.bottom); ++y)
            for (int x = std::max(0, g.left); x < std::min(p.width, g.right); ++x) {
                if (p.grey[size_t(y) * p.width + x] >= 128) continue;
                const uint8_t* c = picture.pixel(static_cast<uint32_t>(px(x)), static_cast<uint32_t>(py(y)));
                for (int k = 0; k < 3; ++k) channels[size_t(k)].push_back(c[k]);
            }
    if (channels[0].size() < 4) return false;
    std::array<int, 3> text{};
    for (size_t k = 0; k < 3; ++k) {
        std::vector<int>& v = channels[k];
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        text[k] = v[v.size() / 2];
    }
    const auto distance2 = [&](const uint8_t* c) {
        int d = 0;
        for (size_t k = 0; k < 3; ++k) d += (c[k] - text[k]) * (c[k] - text[k]);
        return d;
    };
    // How far the ink's own pixels stray from it (anti-aliasing, a gradient fill) sets the tolerance.
    std::vector<int> spread;
    spread.reserve(channels[0].size());
    for (size_t i = 0; i < channels[0].size(); ++i) {
        const uint8_t c[3] = {static_cast<uint8_t>(channels[0][i]), static_cast<uint8_t>(channels[1][i]),
                              static_cast<uint8_t>(channels[2][i])};
        spread.push_back(distance2(c));
    }
    std::nth_element(spread.begin(), spread.begin() + spread.size() * 3 / 4, spread.end());
    const double most = std::sqrt(static_cast<double>(spread[spread.size() * 3 / 4]));
    const double near = std::max<double>(kNearColour, kSpread * most);
    const int near2 = static_cast<int>(near * near);
    PreparedText q;
    q.width = w;
    q.height = h;
    q.grey.assign(size_t(w) * h, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (distance2(picture.pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y))) <= near2)
                q.grey[size_t(y) * w + x] = 0;
    // Shapes touching the picture's edge are scenery (or a glyph cut by the edge, which no reading mends).
    std::vector<int> label;
    const std::vector<PixelRegion> shapes = pixel_regions(w, h, [&](size_t i) { return q.grey[i] == 0 ? 0 : -1; }, label);
    for (size_t i = 0; i < q.grey.size(); ++i)
        if (label[i] >= 0 && shapes[size_t(label[i])].touches_edge(w, h)) q.grey[i] = 255;
    std::vector<GlyphBox> boxes;
    for (const GlyphBox& g : read)
        boxes.push_back({px(g.left), py(g.top), px(g.right - 1) + 1, py(g.bottom - 1) + 1});
    return ink_left_unread(q, boxes);
}

}  // namespace vornik
