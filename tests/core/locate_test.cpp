#include <gtest/gtest.h>

#include "core/locate.h"

namespace vornik {
namespace {

std::vector<TextItem> lines(std::initializer_list<const char*> texts) {
    // Each line 0.5 wide and 0.2 high, stacked from the top, so points can be checked by eye.
    std::vector<TextItem> out;
    double y = 0.1;
    for (const char* t : texts) {
        out.push_back(TextItem{t, 0.2, y, 0.5, 0.2, 0.9f});
        y += 0.3;
    }
    return out;
}

struct Case {
    const char* name;
    std::vector<TextItem> items;
    const char* text;
    std::optional<Point> want;
};

TEST(LocateInItems, ClicksTheTextsOwnCharactersOrTheFirstLineItSpans) {
    const Case cases[] = {
        // The second of two lines, as a whole: its middle.
        {"second line", lines({"Play", "Now"}), "now", Point{0.2 + 0.5 * 0.5, 0.4 + 0.1}},
        // D 6, E 4, G 10: fx 0.8.
        {"word inside a line", lines({"Start Game"}), "game", Point{0.2 + 0.8 * 0.5, 0.2}},
        // Only the joined text holds it: p 0 in the first line, G 0, rest 5, fx 0.5.
        {"across two lines from the start", lines({"Press", "Start"}), "press start", Point{0.2 + 0.5 * 0.5, 0.2}},
        // back to shop now: p 5, G 5, C 7, rest 2, fx 6/7.
        {"across two lines from the middle", lines({"Back to", "Shop now"}), "to shop",
         Point{0.2 + 6.0 / 7.0 * 0.5, 0.2}},
        // Spacing and case in the line do not matter: both sides are normalised.
        {"different spacing", lines({"PLAY  NOW"}), "play now", Point{0.2 + 0.5 * 0.5, 0.2}},
        {"only spaces", lines({"Play"}), " \t ", std::nullopt},
        {"empty text", lines({"Play"}), "", std::nullopt},
        {"absent", lines({"Play", "Now"}), "quit", std::nullopt},
        {"no items", {}, "play", std::nullopt},
        // Characters, not bytes: "é" is one character, so "x" in "éx" is at D 1 of G 2: fx 0.75.
        {"counts characters", lines({"éx"}), "x", Point{0.2 + 0.75 * 0.5, 0.2}},
        // The first line wins when several hold the text.
        {"first of two matches", lines({"Buy", "Buy 10"}), "buy", Point{0.2 + 0.5 * 0.5, 0.2}},
    };
    for (const Case& c : cases) {
        const auto got = locate_in_items(c.items, c.text);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
        if (!got) continue;
        EXPECT_NEAR(got->x, c.want->x, 1e-12) << c.name;
        EXPECT_NEAR(got->y, c.want->y, 1e-12) << c.name;
    }
}

}  // namespace
}  // namespace vornik
