#include "desktop/text_marks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace vornik {

namespace {

constexpr double kTail = 0.06;  // of a digit's height: a mark reaching further below the line is a comma
constexpr int kMinTail = 2;     // prepared pixels, whatever the height
constexpr double kEllipsisGap = 0.25;  // of a dot's width: dots closer than this are one ellipsis
constexpr int kMinDot = 4;             // prepared pixels: smaller dots are not measured
// Where a "G" has its bar and a "C" its opening: rows and columns as parts of the letter's box.
constexpr double kOpenTop = 0.45, kOpenBottom = 0.62, kOpenLeft = 0.7;
constexpr int kMinLetter = 10;  // prepared pixels high: smaller letters are not measured

bool ink_at(const PreparedText& p, int x, int y) { return p.grey[size_t(y) * p.width + x] < 128; }

// The first and last rows holding ink in columns [x0, x1) and rows [y0, y1).
std::optional<std::pair<int, int>> ink_rows(const PreparedText& p, int x0, int x1, int y0, int y1) {
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(p.width, x1);
    y1 = std::min(p.height, y1);
    std::optional<std::pair<int, int>> rows;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (!ink_at(p, x, y)) continue;
            if (!rows) rows = std::pair{y, y};
            rows->second = y;
            break;
        }
    }
    return rows;
}

// The ink shapes (8-connected) inside a region: each pixel's shape (-1 for ground), each
// shape's box in the region's pixels, and the largest.
struct Shapes {
    int x0 = 0, y0 = 0, w = 0, h = 0;  // the region, clipped to the picture
    std::vector<int> label;
    std::vector<GlyphBox> boxes;
    int largest = -1;
};

Shapes label_shapes(const PreparedText& p, int x0, int x1, int y0, int y1) {
    Shapes out;
    out.x0 = std::max(0, x0);
    out.y0 = std::max(0, y0);
    out.w = std::max(0, std::min(p.width, x1) - out.x0);
    out.h = std::max(0, std::min(p.height, y1) - out.y0);
    const int w = out.w, h = out.h;
    out.label.assign(size_t(w) * h, -1);
    std::vector<int> sizes;
    std::vector<std::pair<int, int>> stack;
    for (int sy = 0; sy < h; ++sy) {
        for (int sx = 0; sx < w; ++sx) {
            if (out.label[size_t(sy) * w + sx] >= 0 || !ink_at(p, out.x0 + sx, out.y0 + sy)) continue;
            const int id = static_cast<int>(sizes.size());
            sizes.push_back(0);
            out.boxes.push_back({sx, sy, sx + 1, sy + 1});
            out.label[size_t(sy) * w + sx] = id;
            stack.emplace_back(sx, sy);
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                ++sizes.back();
                GlyphBox& box = out.boxes.back();
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h || out.label[size_t(ny) * w + nx] >= 0) continue;
                        if (!ink_at(p, out.x0 + nx, out.y0 + ny)) continue;
                        out.label[size_t(ny) * w + nx] = id;
                        stack.emplace_back(nx, ny);
                    }
                }
            }
        }
    }
    if (!sizes.empty()) out.largest = static_cast<int>(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
    return out;
}

// The ink shapes (8-connected) inside a region, as boxes, left to right.
std::vector<GlyphBox> shapes_in(const PreparedText& p, int x0, int x1, int y0, int y1) {
    const Shapes shapes = label_shapes(p, x0, x1, y0, y1);
    std::vector<GlyphBox> out;
    for (const GlyphBox& b : shapes.boxes)
        out.push_back({b.left + shapes.x0, b.top + shapes.y0, b.right + shapes.x0, b.bottom + shapes.y0});
    std::sort(out.begin(), out.end(), [](const GlyphBox& l, const GlyphBox& r) { return l.left < r.left; });
    return out;
}

}  // namespace

std::optional<bool> glyph_open_like_c(const PreparedText& p, const GlyphBox& glyph) {
    const GlyphBox b{std::max(0, glyph.left), std::max(0, glyph.top), std::min(p.width, glyph.right),
                     std::min(p.height, glyph.bottom)};
    if (b.right - b.left < 2 || b.bottom - b.top < kMinLetter) return std::nullopt;
    const int w = b.right - b.left;
    const int h = b.bottom - b.top;
    const Shapes shapes = label_shapes(p, b.left, b.right, b.top, b.bottom);
    const auto letter = [&](int x, int y) {
        return shapes.largest >= 0 && shapes.label[size_t(y) * w + x] == shapes.largest;
    };
    // The letter's own extent: the engine's box may reach past it.
    int x0 = w, x1 = -1, y0 = h, y1 = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (letter(x, y)) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    const int lw = x1 - x0 + 1, lh = y1 - y0 + 1;
    // A letter in pieces (thin outlines) is not measured: the letter spans its box one way at least
    // (the box may take in a neighbour's descender, or reach into the next letter).
    if (x1 < 0 || lh < kMinLetter || (lh * 10 < h * 9 && lw * 10 < w * 8)) return std::nullopt;
    const int top = y0 + static_cast<int>(std::lround(kOpenTop * lh));
    const int bottom = y0 + static_cast<int>(std::lround(kOpenBottom * lh));
    const int left = x0 + static_cast<int>(std::lround(kOpenLeft * lw));
    bool speck = false;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= x1; ++x) {
            if (letter(x, y)) return false;
            // A speck held inside the box, not a neighbour's stroke that the box reaches into.
            const int k = shapes.label[size_t(y) * w + x];
            if (k < 0) continue;
            const GlyphBox& s = shapes.boxes[size_t(k)];
            speck = speck || (s.left > 0 && s.right < w && s.top > 0 && s.bottom < h);
        }
    // Only a speck in the opening, which the engine took for the bar, makes a "C" of it.
    return speck;
}

bool dots_form_an_ellipsis(const PreparedText& p, const std::array<GlyphBox, 3>& dots) {
    int x0 = p.width, x1 = 0, y0 = p.height, y1 = 0;
    for (const GlyphBox& d : dots) {
        x0 = std::min(x0, d.left);
        x1 = std::max(x1, d.right);
        y0 = std::min(y0, d.top);
        y1 = std::max(y1, d.bottom);
    }
    // The engine's boxes may reach into the letter before: the dots are the last three shapes, and
    // only when they look like dots (about as wide as high, alike, on one line).
    const std::vector<GlyphBox> shapes = shapes_in(p, x0, x1, y0, y1);
    if (shapes.size() < 3) return false;
    const GlyphBox* d = &shapes[shapes.size() - 3];
    int widths = 0, smallest = p.width, largest = 0;
    for (int k = 0; k < 3; ++k) {
        const int w = d[k].right - d[k].left, h = d[k].bottom - d[k].top;
        if (w * 2 < h || h * 2 < w) return false;
        if (std::abs(d[k].bottom - d[0].bottom) * 3 > h) return false;
        widths += w;
        smallest = std::min(smallest, w);
        largest = std::max(largest, w);
    }
    if (smallest < kMinDot || largest * 4 > smallest * 5) return false;
    const int gaps = d[1].left - d[0].right + d[2].left - d[1].right;
    // Mean gap against mean width: gaps / 2 <= kEllipsisGap * widths / 3.
    return gaps * 3 <= kEllipsisGap * 2 * widths;
}

std::optional<bool> mark_has_a_tail(const PreparedText& p, const GlyphBox& before, const GlyphBox& mark,
                                    const GlyphBox& after) {
    // The engine's boxes overlap their neighbours: the digits' line is taken from the middle third
    // of each digit, and the tail is any ink between the digits' middles below that line.
    const auto middle = [&](const GlyphBox& g) {
        const int third = (g.right - g.left) / 3;
        return ink_rows(p, g.left + third, g.right - third, g.top, g.bottom);
    };
    const auto a = middle(before), b = middle(after);
    if (!a || !b) return std::nullopt;
    const int line = std::max(a->second, b->second);
    const int height = line - std::min(a->first, b->first) + 1;
    const int x0 = (before.left + before.right) / 2, x1 = (after.left + after.right) / 2;
    if (x1 <= x0 || mark.right <= x0 || mark.left >= x1 || x0 < 0 || x1 > p.width) return std::nullopt;
    // The tail hangs from the mark: ink below the line joined to the ink above it, row by row,
    // so that specks of a noisy ground below the line are no tail.
    std::vector<uint8_t> reached(size_t(x1 - x0), 0);
    for (int x = x0; x < x1; ++x) reached[size_t(x - x0)] = ink_at(p, x, line);
    int tail = 0;
    for (int y = line + 1; y <= std::min(p.height - 1, line + height / 2); ++y) {
        std::vector<uint8_t> next(reached.size(), 0);
        bool any = false;
        for (int x = x0; x < x1; ++x) {
            const size_t i = size_t(x - x0);
            const bool joined = reached[i] || (i > 0 && reached[i - 1]) || (i + 1 < reached.size() && reached[i + 1]);
            next[i] = joined && ink_at(p, x, y);
            any = any || next[i];
        }
        if (!any) break;
        tail = y - line;
        reached = std::move(next);
    }
    return tail >= std::max(kMinTail, static_cast<int>(std::lround(kTail * height)));
}

}  // namespace vornik
