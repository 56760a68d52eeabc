#include <gtest/gtest.h>

#include "desktop/text_coverage.h"

namespace vornik {
namespace {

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

}  // namespace
}  // namespace vornik
