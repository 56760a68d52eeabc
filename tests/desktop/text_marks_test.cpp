#include <gtest/gtest.h>

#include "desktop/text_marks.h"
#include "text_canvas.h"

namespace vornik {
namespace {

// Three square dots of `size` on the line at y 40, `gap` apart, after a letter stroke the engine's
// first box reaches into.
TEST(TextMarks, DotsCloserThanAQuarterOfTheirWidthAreOneEllipsis) {
    const struct {
        int size, gap;
        bool ellipsis;
    } rows[] = {
        {8, 1, true},    // fixed-width and rounded faces draw the ellipsis in one cell
        {8, 2, true},
        {8, 3, false},   // the closest full stops measured
        {8, 8, false},   // full stops at their usual spacing
        {3, 0, false},   // too small to measure: touching specks
        {3, 1, false},
    };
    for (const auto& r : rows) {
        Line l(120, 60);
        l.ink(10, 10, 16, 40);  // the letter before
        std::array<GlyphBox, 3> boxes;
        int x = 20;
        for (GlyphBox& b : boxes) {
            l.ink(x, 40 - r.size, x + r.size, 40);
            b = {x - 1, 8, x + r.size + 1, 42};
            x += r.size + r.gap;
        }
        boxes[0].left = 12;  // reaching into the letter
        EXPECT_EQ(dots_form_an_ellipsis(l.p, boxes), r.ellipsis) << r.size << " " << r.gap;
    }
    // Shapes that are not dots (a dash and two dots, dots off one line) are no ellipsis.
    Line dash(120, 60);
    dash.ink(20, 36, 40, 40).ink(41, 32, 49, 40).ink(50, 32, 58, 40);
    EXPECT_FALSE(dots_form_an_ellipsis(dash.p, {GlyphBox{20, 8, 40, 42}, {41, 8, 49, 42}, {50, 8, 58, 42}}));
    Line stairs(120, 60);
    stairs.ink(20, 32, 28, 40).ink(29, 22, 37, 30).ink(38, 32, 46, 40);
    EXPECT_FALSE(dots_form_an_ellipsis(stairs.p, {GlyphBox{20, 8, 28, 42}, {29, 8, 37, 42}, {38, 8, 46, 42}}));
}

// Two digit stand-ins 30 high on the line at y 40, a mark between them.
TEST(TextMarks, ACommaIsToldByATailJoinedToTheMark) {
    const GlyphBox before{10, 8, 26, 42}, mark{24, 8, 36, 50}, after{34, 8, 50, 42};
    const auto digits = [] {
        Line l(80, 70);
        l.ink(12, 10, 24, 41).ink(36, 10, 48, 41);
        return l;
    };
    Line stop = digits();
    stop.ink(27, 35, 33, 41);
    EXPECT_EQ(mark_has_a_tail(stop.p, before, mark, after), std::optional<bool>(false));

    Line comma = digits();
    comma.ink(27, 35, 33, 41).ink(28, 41, 31, 45);  // a tail of 4 pixels, 13 % of the digits
    EXPECT_EQ(mark_has_a_tail(comma.p, before, mark, after), std::optional<bool>(true));

    // A speck of a noisy ground below the line, apart from the mark, is no tail.
    Line speck = digits();
    speck.ink(27, 35, 33, 41).ink(29, 44, 31, 47);
    EXPECT_EQ(mark_has_a_tail(speck.p, before, mark, after), std::optional<bool>(false));

    // A digit's own bottom (a round one overshoots) is the line, not a tail.
    Line round = digits();
    round.ink(16, 41, 20, 42).ink(27, 35, 33, 42);
    EXPECT_EQ(mark_has_a_tail(round.p, before, mark, after), std::optional<bool>(false));

    // No ink in the digits' boxes: nothing to measure against.
    Line empty(80, 70);
    EXPECT_EQ(mark_has_a_tail(empty.p, before, mark, after), std::nullopt);
}

// A letter 30 high and 24 wide in the box (10, 10)-(38, 42), drawn as strokes 5 thick: a "C" open on
// its right from row 19 to row 31, or a "G" whose bar and stem close the right side below the middle.
TEST(TextMarks, AGOpenOnItsRightWithASpeckInTheOpeningIsAC) {
    const GlyphBox box{10, 10, 38, 42};
    const auto c_shape = [] {
        Line l(60, 60);
        l.ink(12, 11, 36, 16).ink(12, 11, 17, 41).ink(12, 36, 36, 41);  // top, left, bottom
        l.ink(31, 11, 36, 19).ink(31, 32, 36, 41);                      // the two ends
        return l;
    };
    const struct {
        const char* name;
        Line line;
        std::optional<bool> open;
    } rows[] = {
        // Scenery seen through the opening, apart from the letter: what made the engine read "G".
        {"C, speck in the opening", std::move(c_shape().ink(26, 22, 33, 29)), true},
        // Nothing in the opening: the engine had its own reason, no evidence against it.
        {"C, open", c_shape(), false},
        // A "G": the bar at mid-height joins the stem on the right.
        {"G", std::move(c_shape().ink(24, 25, 36, 29).ink(31, 25, 36, 41)), false},
        // The speck joined to the letter closes it: a "G" as far as the picture tells.
        {"C, opening closed", std::move(c_shape().ink(30, 19, 36, 32)), false},
        // A neighbour's stroke that the engine's box reaches into is no speck of the opening.
        {"C, neighbour in the box", std::move(c_shape().ink(33, 20, 38, 30)), false},
        // A letter in pieces (a thin outline broken by the preparation) is not measured.
        {"pieces", std::move(Line(60, 60).ink(12, 11, 36, 16).ink(12, 30, 17, 41).ink(26, 22, 33, 29)), std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(glyph_open_like_c(r.line.p, box), r.open) << r.name;

    // A letter too small to measure, and an empty box.
    Line small(60, 60);
    small.ink(12, 11, 18, 12).ink(12, 11, 13, 18).ink(12, 17, 18, 18).ink(14, 14, 15, 15);
    EXPECT_EQ(glyph_open_like_c(small.p, {10, 10, 20, 19}), std::nullopt);
    EXPECT_EQ(glyph_open_like_c(Line(60, 60).p, box), std::nullopt);
}

}  // namespace
}  // namespace vornik
