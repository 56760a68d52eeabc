// Small pictures of text-like shapes, and prepared lines, for the recognition preparation tests.
#pragma once

#include <array>
#include <cstdint>

#include "desktop/image.h"
#include "desktop/text_preparation.h"

namespace vornik {

using Rgb = std::array<uint8_t, 3>;

struct Canvas {
    Image img;
    Canvas(uint32_t w, uint32_t h, Rgb ground) : img(w, h) { fill(0, 0, w, h, ground); }
    Canvas& fill(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Rgb c) {
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) {
                uint8_t* p = img.pixel(x, y);
                p[0] = c[0];
                p[1] = c[1];
                p[2] = c[2];
                p[3] = 255;
            }
        return *this;
    }
    // `count` bars `width` wide, `pitch` apart, from x0, rows y0..y1.
    Canvas& bars(uint32_t x0, uint32_t count, uint32_t width, uint32_t pitch, uint32_t y0, uint32_t y1, Rgb c) {
        for (uint32_t i = 0; i < count; ++i) fill(x0 + pitch * i, y0, x0 + pitch * i + width, y1, c);
        return *this;
    }
    // Glyph stand-ins: vertical strokes 4 wide, 10 apart.
    Canvas& strokes(uint32_t x0, uint32_t count, uint32_t y0, uint32_t y1, Rgb c) {
        return bars(x0, count, 4, 10, y0, y1, c);
    }
    // Wider glyph stand-ins: bars 6 wide, 12 apart.
    Canvas& glyphs(uint32_t x0, uint32_t count, uint32_t y0, uint32_t y1, Rgb c) {
        return bars(x0, count, 6, 12, y0, y1, c);
    }
};

// A prepared line: white ground, black ink drawn as rectangles.
struct Line {
    PreparedText p;
    Line(int w, int h) {
        p.width = w;
        p.height = h;
        p.grey.assign(size_t(w) * h, 255);
    }
    Line& ink(int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) p.grey[size_t(y) * p.width + x] = 0;
        return *this;
    }
};

}  // namespace vornik
