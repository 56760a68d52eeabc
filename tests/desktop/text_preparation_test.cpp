#include <gtest/gtest.h>

#include "desktop/text_preparation.h"
#include "text_canvas.h"

namespace vornik {
namespace {

// Whether the prepared picture holds ink at a point of the original picture.
bool ink_at(const PreparedText& p, double x, double y) {
    const int px = p.margin + static_cast<int>(x * p.scale_x);
    const int py = p.margin + static_cast<int>(y * p.scale_y);
    return p.grey[size_t(py) * p.width + px] < 128;
}

const Rgb kDark{20, 24, 40}, kLight{235, 235, 230}, kYellow{255, 221, 51}, kBlack{0, 0, 0};

PreparedText prepare(const Image& img, TextPreparation steps = {}) {
    return prepare_text(img, steps, Polarity::automatic, Threshold::local);
}

TEST(TextPreparation, TextBecomesDarkOnWhiteWhateverItsPolarity) {
    const struct {
        const char* name;
        Rgb ground, text;
        bool inverted;
    } rows[] = {{"light on dark", kDark, kYellow, true}, {"dark on light", kLight, kBlack, false}};
    for (const auto& r : rows) {
        Canvas c(120, 32, r.ground);
        c.strokes(20, 6, 8, 24, r.text);
        const PreparedText p = prepare(c.img);
        EXPECT_EQ(p.inverted, r.inverted) << r.name;
        EXPECT_EQ(p.lines, 1) << r.name;
        EXPECT_TRUE(ink_at(p, 22, 16)) << r.name;   // on a stroke
        EXPECT_FALSE(ink_at(p, 27, 16)) << r.name;  // between strokes
        EXPECT_FALSE(ink_at(p, 5, 5)) << r.name;    // ground
        EXPECT_EQ(p.grey.front(), 255) << r.name;   // the margin is ground
    }
}

TEST(TextPreparation, APlainGroundLeavesNothingToRead) {
    Canvas plain(400, 60, {0x20, 0x30, 0x40});
    EXPECT_EQ(prepare(plain.img).lines, 0);
    // A faint gradient is still ground.
    Canvas ramp(200, 40, kDark);
    for (uint32_t x = 0; x < 200; ++x) ramp.fill(x, 0, x + 1, 40, {uint8_t(20 + x / 10), 24, 40});
    EXPECT_EQ(prepare(ramp.img).lines, 0);
}

TEST(TextPreparation, InkTouchingTheEdgeIsGround) {
    // A button: dark rim all round, light face, dark text.
    Canvas c(140, 40, kBlack);
    c.fill(3, 3, 137, 37, kLight).strokes(30, 6, 10, 30, kBlack);
    const PreparedText p = prepare(c.img);
    EXPECT_FALSE(ink_at(p, 1, 20));
    EXPECT_FALSE(ink_at(p, 70, 1));
    EXPECT_TRUE(ink_at(p, 32, 20));

    TextPreparation keep;
    keep.clear_edges = false;
    const PreparedText q = prepare(c.img, keep);
    EXPECT_TRUE(ink_at(q, 70, 1));
}

TEST(TextPreparation, AnIconBeforeTheTextIsDropped) {
    Canvas c(160, 40, kDark);
    c.fill(6, 4, 38, 36, kYellow);           // a solid coin-sized square, taller than the text
    c.strokes(50, 8, 10, 30, {255, 82, 72});  // the text
    const PreparedText p = prepare(c.img);
    EXPECT_FALSE(ink_at(p, 20, 20));
    EXPECT_TRUE(ink_at(p, 52, 20));

    TextPreparation keep;
    keep.drop_icon = false;
    EXPECT_TRUE(ink_at(prepare(c.img, keep), 20, 20));

    // A shape as tall as the text after it is a glyph, and a lone shape is the text itself.
    Canvas same(160, 40, kDark);
    same.fill(6, 10, 26, 30, kYellow).strokes(50, 8, 10, 30, kYellow);
    EXPECT_TRUE(ink_at(prepare(same.img), 16, 20));
    Canvas lone(60, 40, kDark);
    lone.fill(14, 4, 46, 36, kYellow);
    EXPECT_TRUE(ink_at(prepare(lone.img), 30, 20));
}

TEST(TextPreparation, OutlinedLettersAreReadByTheirFills) {
    // Over a scene of two greys: yellow fills, each inside a black outline; one "letter" is a
    // ring whose hole shows the scene.
    Canvas c(160, 40, {90, 140, 200});
    c.fill(80, 0, 160, 40, {150, 110, 70});
    for (uint32_t i = 0; i < 5; ++i) c.fill(20 + 24 * i, 6, 20 + 24 * i + 14, 34, kBlack).fill(23 + 24 * i, 9, 31 + 24 * i, 31, kYellow);
    c.fill(95, 15, 99, 25, kBlack).fill(96, 16, 98, 24, {150, 110, 70});  // the ring's hole
    const PreparedText p = prepare_text(c.img, {}, Polarity::as_is, Threshold::enclosed);
    EXPECT_TRUE(ink_at(p, 27, 20));   // a fill
    EXPECT_FALSE(ink_at(p, 21, 20));  // its outline
    EXPECT_FALSE(ink_at(p, 10, 20));  // the scene
    EXPECT_FALSE(ink_at(p, 97, 20));  // scenery seen through a letter
    EXPECT_TRUE(ink_at(p, 101, 12));  // the ring's own fill
    EXPECT_EQ(p.lines, 1);
}

TEST(TextPreparation, CountsTextLines) {
    Canvas one(160, 40, kLight);
    one.strokes(20, 10, 10, 30, kBlack);
    EXPECT_EQ(prepare(one.img).lines, 1);

    Canvas two(160, 80, kLight);
    two.strokes(20, 10, 8, 30, kBlack).strokes(20, 8, 46, 68, kBlack);
    const PreparedText p = prepare(two.img);
    EXPECT_EQ(p.lines, 2);
    // Lines of a several-line picture are enlarged beyond the one-line height.
    EXPECT_GT(p.height - 2 * p.margin, TextPreparation{}.line_height);
}

// Preparing a picture for the size it is drawn at must give what preparing the drawing gives:
// the same sizes, lines and boxes, and the same ink but for pixels that rounding tips over.
TEST(TextPreparation, APictureDrawnLargerPreparesLikeItsDrawing) {
    Canvas line(240, 60, kDark);
    line.strokes(20, 12, 12, 48, kYellow);
    Canvas tiny(40, 12, kLight);
    tiny.strokes(4, 3, 2, 10, kBlack);
    Canvas block(200, 160, kLight);
    block.strokes(20, 10, 20, 60, kBlack).strokes(20, 12, 90, 130, kBlack);
    TextPreparation keep_size;
    keep_size.line_height = 0;
    const struct {
        const char* name;
        const Image& img;
        PixelSize drawn;
        TextPreparation steps;
        Threshold threshold;
    } rows[] = {
        {"one line, drawn 3x then shrunk to the line", line.img, {720, 180}, {}, Threshold::local},
        {"tiny, drawn 3x then enlarged to the line", tiny.img, {120, 36}, {}, Threshold::local},
        {"two lines, drawn 2x", block.img, {400, 320}, {}, Threshold::global},
        {"drawn 3x and kept at that size", line.img, {720, 180}, keep_size, Threshold::local},
    };
    for (const auto& r : rows) {
        const PreparedText folded = prepare_text(r.img, r.drawn, r.steps, Polarity::automatic, r.threshold);
        const PreparedText drawn =
            prepare_text(draw_scaled(r.img, r.drawn), r.steps, Polarity::automatic, r.threshold);
        ASSERT_EQ(folded.width, drawn.width) << r.name;
        ASSERT_EQ(folded.height, drawn.height) << r.name;
        EXPECT_EQ(folded.lines, drawn.lines) << r.name;
        EXPECT_EQ(folded.inverted, drawn.inverted) << r.name;
        size_t differ = 0;
        for (size_t i = 0; i < folded.grey.size(); ++i) differ += folded.grey[i] != drawn.grey[i];
        EXPECT_LE(differ * 100, folded.grey.size()) << r.name << ": " << differ << " pixels differ";
        const Rect a = prepared_box_to_fractions(folded, 15, 12, 60, 40, r.img.width, r.img.height);
        const Rect b = prepared_box_to_fractions(drawn, 15, 12, 60, 40, r.drawn.width, r.drawn.height);
        EXPECT_NEAR(a.x, b.x, 1e-9) << r.name;
        EXPECT_NEAR(a.y, b.y, 1e-9) << r.name;
        EXPECT_NEAR(a.w, b.w, 1e-9) << r.name;
        EXPECT_NEAR(a.h, b.h, 1e-9) << r.name;
    }
}

TEST(TextPreparation, ScalesToTheLineHeightAndMapsBoxesBack) {
    Canvas c(100, 32, kLight);
    c.strokes(10, 5, 8, 24, kBlack);
    TextPreparation steps;
    steps.line_height = 64;
    steps.margin = 10;
    const PreparedText p = prepare(c.img, steps);
    EXPECT_EQ(p.height, 64 + 2 * 10);
    EXPECT_EQ(p.width, 200 + 2 * 10);
    EXPECT_DOUBLE_EQ(p.scale_x, 2.0);

    const Rect all = prepared_box_to_fractions(p, 10, 10, 210, 74, 100, 32);
    EXPECT_DOUBLE_EQ(all.x, 0);
    EXPECT_DOUBLE_EQ(all.y, 0);
    EXPECT_DOUBLE_EQ(all.w, 1);
    EXPECT_DOUBLE_EQ(all.h, 1);
    const Rect part = prepared_box_to_fractions(p, 60, 26, 110, 58, 100, 32);
    EXPECT_DOUBLE_EQ(part.x, 0.25);
    EXPECT_DOUBLE_EQ(part.y, 0.25);
    EXPECT_DOUBLE_EQ(part.w, 0.25);
    EXPECT_DOUBLE_EQ(part.h, 0.5);
    // Boxes reaching into the margin stay inside the picture.
    const Rect wide = prepared_box_to_fractions(p, 0, 0, 220, 84, 100, 32);
    EXPECT_DOUBLE_EQ(wide.x, 0);
    EXPECT_DOUBLE_EQ(wide.w, 1);

    TextPreparation keep;
    keep.line_height = 0;
    keep.margin = 0;
    const PreparedText q = prepare(c.img, keep);
    EXPECT_EQ(q.width, 100);
    EXPECT_EQ(q.height, 32);
}

}  // namespace
}  // namespace vornik
