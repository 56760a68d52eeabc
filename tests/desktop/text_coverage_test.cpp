#include <gtest/gtest.h>

#include "desktop/text_coverage.h"
#include "text_canvas.h"

namespace vornik {
namespace {

// Two glyphs 30 high (rows 40-70) at x 40-56 and 60-76, both read; one more shape beside them.
TEST(TextCoverage, InkAsLargeAsAGlyphOutsideEveryReadGlyphIsUnread) {
    const std::vector<GlyphBox> read = {{40, 40, 56, 70}, {60, 40, 76, 70}};
    const struct {
        const char* what;
        int x0, y0, x1, y1;
        bool unread;
    } rows[] = {
        {"nothing else", 0, 0, 0, 0, false},
        {"a letter before", 10, 40, 26, 70, true},
        {"a lower-case letter", 10, 50, 24, 70, true},          // two thirds of the digits' height
        {"a letter after", 90, 40, 106, 70, true},
        {"a full stop", 30, 64, 36, 70, false},                 // under half a glyph high
        {"a dash", 10, 52, 26, 56, false},
        {"a hair-line beside a glyph", 20, 40, 22, 70, false},  // under a fifth of a glyph wide
        {"a glyph drawn wider", 56, 40, 59, 70, false},         // within the slack of its box
        {"scenery above the line", 10, 5, 26, 30, false},       // off the text's rows
    };
    for (const auto& r : rows) {
        Line l(120, 80);
        l.ink(40, 40, 56, 70).ink(60, 40, 76, 70).ink(r.x0, r.y0, r.x1, r.y1);
        EXPECT_EQ(ink_left_unread(l.p, read), r.unread) << r.what;
    }
    // Between the glyphs read, the spacing is the engine's to judge (a button's rim, a glyph's
    // stray part): only ink beyond the text's ends counts.
    Line between(120, 80);
    between.ink(10, 40, 26, 70).ink(45, 40, 61, 70).ink(80, 40, 96, 70);
    EXPECT_FALSE(ink_left_unread(between.p, {{10, 40, 26, 70}, {80, 40, 96, 70}}));
}

// A letter cut in pieces by a shadow (each piece under half a glyph high) still stands in the
// columns it spans; specks scattered over the same columns do not.
TEST(TextCoverage, ALetterInPiecesCountsByTheColumnsItSpans) {
    const std::vector<GlyphBox> read = {{40, 10, 56, 40}};
    Line cut(80, 50);
    cut.ink(40, 10, 56, 40).ink(12, 10, 24, 22).ink(12, 28, 24, 40);
    EXPECT_TRUE(ink_left_unread(cut.p, read));
    Line specks(80, 50);
    specks.ink(40, 10, 56, 40).ink(12, 10, 14, 12).ink(18, 24, 20, 26).ink(22, 37, 24, 39);
    EXPECT_FALSE(ink_left_unread(specks.p, read));
}

// With no glyph read, any ink is unread; a blank line has none.
TEST(TextCoverage, NoGlyphReadLeavesAnyInkUnread) {
    Line blank(60, 40);
    EXPECT_FALSE(ink_left_unread(blank.p, {}));
    Line one(60, 40);
    one.ink(20, 10, 30, 30);
    EXPECT_TRUE(ink_left_unread(one.p, {}));
}

// A yellow "x" and "4" (stand-in blocks, rows 10-30) on a blue ground; the preparation kept only
// the "4", which was read. The "x" left in the picture's text colour is unread; a block of another
// colour there, or one touching the picture's edge (scenery), is not.
TEST(TextCoverage, GlyphsOfTheTextsColourThatThePreparationLostAreUnread) {
    const Rgb ground{40, 60, 160}, yellow{250, 220, 50}, green{60, 200, 60};
    const struct {
        const char* what;
        Rgb colour;
        uint32_t x0;
        bool unread;
    } rows[] = {
        {"an x of the text's colour", yellow, 8, true},
        {"an x of a slightly other shade", Rgb{235, 205, 70}, 8, true},
        {"scenery of another colour", green, 8, false},
        {"text colour touching the edge", yellow, 0, false},
    };
    for (const auto& r : rows) {
        Canvas c(80, 40, ground);
        c.fill(r.x0, 16, r.x0 + 14, 30, r.colour);  // the "x", two thirds of the digit's height
        c.fill(40, 10, 56, 30, yellow);             // the "4"
        Line prepared(80, 40);
        prepared.ink(40, 10, 56, 30);
        prepared.p.scale_x = prepared.p.scale_y = 1;
        EXPECT_EQ(colour_left_unread(c.img, prepared.p, {{40, 10, 56, 30}}), r.unread) << r.what;
    }
}

// The preparation's pixels map back to the picture's: a line prepared at twice the size with a
// margin finds the same glyph.
TEST(TextCoverage, TheTextsColourIsFoundThroughThePreparationsScale) {
    Canvas c(80, 40, {40, 60, 160});
    c.fill(8, 16, 22, 30, {250, 220, 50}).fill(40, 10, 56, 30, {250, 220, 50});
    Line prepared(2 * 80 + 20, 2 * 40 + 20);
    prepared.p.margin = 10;
    prepared.p.scale_x = prepared.p.scale_y = 2;
    prepared.ink(90, 30, 122, 70);
    EXPECT_TRUE(colour_left_unread(c.img, prepared.p, {{90, 30, 122, 70}}));
    c.fill(8, 16, 22, 30, {40, 60, 160});
    EXPECT_FALSE(colour_left_unread(c.img, prepared.p, {{90, 30, 122, 70}}));
}

}  // namespace
}  // namespace vornik
