#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "desktop/text_colour.h"
#include "desktop/text_preparation.h"
#include "text_canvas.h"

namespace vornik {
namespace {

uint8_t at(const std::vector<uint8_t>& plane, const Image& img, uint32_t x, uint32_t y) {
    return plane[size_t(y) * img.width + x];
}

double delta_e(const LabColour& p, const LabColour& q) {
    return std::sqrt((p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b));
}

LabColour lab(Rgb c) { return lab_of(c[0], c[1], c[2]); }

// A scene of four colours in bands running off the picture's edges. The yellow text and the blue
// band beside it are equally light, so no grey threshold tells them apart.
constexpr Rgb kYellow{230, 200, 40}, kSameGreyBlue{120, 200, 255}, kRed{200, 40, 50}, kGreen{40, 150, 60},
    kPurple{90, 40, 120}, kBlack{0, 0, 0};

Canvas scene(uint32_t w, uint32_t h) {
    Canvas c(w, h, kGreen);
    c.fill(0, 0, w, h / 3, kPurple).fill(w / 2, 0, w, h, kSameGreyBlue).fill(0, h * 3 / 4, w / 3, h, kRed);
    return c;
}

TEST(TextColour, FindsTheColourWhoseShapesMakeALineOfGlyphs) {
    Canvas c = scene(200, 40);
    c.glyphs(20, 12, 8, 32, kYellow);  // across the green and the same-grey blue
    const auto found = find_text_colour(c.img);
    ASSERT_TRUE(found.has_value());
    EXPECT_LT(delta_e(*found, lab(kYellow)), 3.0);

    const std::vector<uint8_t> plane = text_colour_plane(c.img);
    ASSERT_EQ(plane.size(), size_t{200} * 40);
    EXPECT_LT(at(plane, c.img, 22, 20), 128);   // a glyph over green
    EXPECT_LT(at(plane, c.img, 142, 20), 128);  // a glyph over blue
    EXPECT_GE(at(plane, c.img, 148, 20), 128);  // the blue between glyphs
    EXPECT_GE(at(plane, c.img, 10, 2), 128);    // purple
    EXPECT_GE(at(plane, c.img, 10, 38), 128);   // red

    // The grey thresholds lose the glyph over the blue; nearness to the colour keeps it.
    const PreparedText p = prepare_text(c.img, {}, Polarity::automatic, Threshold::colour);
    EXPECT_FALSE(p.inverted);
    EXPECT_EQ(p.lines, 1);
    const auto ink = [&](double x, double y) {
        return p.grey[size_t(p.margin + static_cast<int>(y * p.scale_y)) * p.width + p.margin +
                      static_cast<int>(x * p.scale_x)] < 128;
    };
    EXPECT_TRUE(ink(23, 20));
    EXPECT_TRUE(ink(143, 20));
    EXPECT_FALSE(ink(149, 20));
    EXPECT_FALSE(ink(5, 36));
}

TEST(TextColour, SceneAndSpecksHaveNoTextColour) {
    const struct {
        const char* name;
        Canvas picture;
    } rows[] = {
        {"plain", Canvas(120, 30, kGreen)},
        {"bands off the edges", scene(160, 40)},
        // Grain of the text's colour, too small for glyphs.
        {"specks", scene(160, 40).fill(10, 14, 12, 16, kYellow).fill(30, 20, 33, 23, kYellow).fill(90, 8, 92, 12, kYellow)},
    };
    for (const auto& r : rows) {
        EXPECT_FALSE(find_text_colour(r.picture.img).has_value()) << r.name;
        const std::vector<uint8_t> plane = text_colour_plane(r.picture.img);
        EXPECT_EQ(std::count(plane.begin(), plane.end(), 255), static_cast<long>(plane.size())) << r.name;
        EXPECT_EQ(prepare_text(r.picture.img, {}, Polarity::automatic, Threshold::colour).lines, 0) << r.name;
    }
}

TEST(TextColour, AGradientFillIsAllInk) {
    // Each glyph orange at the top, red-brown at the bottom: two main colours, one text.
    constexpr Rgb top{255, 170, 40}, bottom{190, 60, 30};
    Canvas c = scene(200, 48);
    for (uint32_t i = 0; i < 10; ++i) {
        c.fill(20 + 14 * i, 6, 28 + 14 * i, 24, top).fill(20 + 14 * i, 24, 28 + 14 * i, 42, bottom);
    }
    const std::vector<uint8_t> plane = text_colour_plane(c.img);
    EXPECT_LT(at(plane, c.img, 24, 10), 128);
    EXPECT_LT(at(plane, c.img, 24, 38), 128);
    EXPECT_LT(at(plane, c.img, 150, 38), 128);
    EXPECT_GE(at(plane, c.img, 31, 30), 128);  // between glyphs
    EXPECT_GE(at(plane, c.img, 10, 40), 128);  // the red band of the scene
}

TEST(TextColour, TheNextLikeliestColourIsTheOtherOfFillAndOutline) {
    // Yellow fills, each inside a black ring of its own.
    Canvas c = scene(220, 44);
    for (uint32_t i = 0; i < 10; ++i) c.fill(16 + 18 * i, 6, 30 + 18 * i, 38, kBlack).fill(18 + 18 * i, 8, 28 + 18 * i, 36, kYellow);
    const auto first = find_text_colour(c.img, 0);
    const auto second = find_text_colour(c.img, 1);
    ASSERT_TRUE(first.has_value() && second.has_value());
    const bool fill_first = delta_e(*first, lab(kYellow)) < 3;
    EXPECT_LT(delta_e(fill_first ? *second : *first, lab(kBlack)), 3);
    EXPECT_LT(delta_e(fill_first ? *first : *second, lab(kYellow)), 3);

    const std::vector<uint8_t> fill = text_colour_plane(c.img, fill_first ? 0 : 1);
    EXPECT_LT(at(fill, c.img, 22, 20), 128);
    EXPECT_GE(at(fill, c.img, 16, 20), 128);
}

}  // namespace
}  // namespace vornik
