// The target's texts recognised through capture, crop and Tesseract, and a text located in a box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../target/target_process.h"
#include "core/text.h"
#include "desktop/capture.h"
#include "desktop/text_recognition.h"
#include "desktop/windows.h"
#include "desktop/x11/tesseract_engine.h"
#include "desktop/x11/x11_platform.h"

namespace vornik {
namespace {

using testing::TargetProcess;
using testing::wait_until;

constexpr double kWidth = 640, kHeight = 400;

// Window pixels as a box in window fractions.
Rect px_box(double x, double y, double w, double h) { return {x / kWidth, y / kHeight, w / kWidth, h / kHeight}; }

class TextRead : public ::testing::Test {
protected:
    void SetUp() override {
        auto t = TargetProcess::start(VORNIK_TARGET_BIN,
                                      {"--geometry", "640x400+30+30", "--text", "title,40,40,32,ffffff,Play Now",
                                       "--text", "score,40,200,28,ffd040,Score 1250", "--patch",
                                       "300,300,200,60,e0e0e0", "--text", "button,320,310,30,202020,Shop"});
        ASSERT_TRUE(t) << t.error();
        target.emplace(std::move(*t));
        ASSERT_TRUE(wait_until([&] {
            auto g = find_game_window(windows, names);
            return g && g->window_id == int32_t(target->window());
        }));
        // The first capture redirects the window, which empties it until the target paints again.
        ASSERT_TRUE(x11::x11_capture().capture_window(int32_t(target->window())));
        ASSERT_TRUE(target->cue("repaint"));
        auto e = tesseract_engine_for_this_thread();
        ASSERT_TRUE(e) << e.error();
        engine = *e;
    }

    std::string read(const Rect& box) {
        auto items = read_box_text(frames, *engine, box);
        EXPECT_TRUE(items) << items.error();
        return items ? normalize_whitespace(join_words(*items)) : std::string();
    }

    PlatformWindows& windows = x11::x11_windows();
    const std::vector<std::string> names{"Roblox"};
    Instant now = 0;
    // Every reading advances the clock past the cache, so each one sees a new capture.
    FrameCache frames{x11::x11_capture(), [this] { return find_game_window(windows, names); },
                      [this] { return now += from_ms(200); }};
    std::optional<TargetProcess> target;
    TextEngine* engine = nullptr;
};

TEST_F(TextRead, ReadsTheTargetsTexts) {
    EXPECT_EQ(read(px_box(30, 30, 400, 60)), "play now");
    EXPECT_EQ(read(px_box(30, 190, 400, 60)), "score 1250");
    EXPECT_EQ(read(px_box(300, 300, 200, 60)), "shop");  // dark text on a light patch
    EXPECT_EQ(read(px_box(30, 120, 400, 60)), "");        // nothing there
}

TEST_F(TextRead, SeesATextAppearAndGo) {
    ASSERT_TRUE(target->cue("hide title"));
    EXPECT_EQ(read(px_box(30, 30, 400, 60)), "");
    ASSERT_TRUE(target->cue("show title"));
    EXPECT_EQ(read(px_box(30, 30, 400, 60)), "play now");
    ASSERT_TRUE(target->cue("text title,40,40,32,ffffff,Game Over"));
    EXPECT_EQ(read(px_box(30, 30, 400, 60)), "game over");
}

TEST_F(TextRead, LocatesATextInsideABox) {
    BoxCropper crop = [&](const Rect& b) { return frames.crop_current_frame(b); };
    Rect box = px_box(30, 30, 400, 60);
    auto where = locate_text_in_box(*engine, crop, box, "now");
    ASSERT_TRUE(where) << where.error();
    ASSERT_TRUE(where->has_value());
    // "Play Now" starts at x 40 and is about 150 pixels wide at 32 pixels; "Now" is its right part.
    double x = (*where)->x * kWidth, y = (*where)->y * kHeight;
    EXPECT_GT(x, 40 + 80);
    EXPECT_LT(x, 40 + 160);
    EXPECT_GT(y, 40);
    EXPECT_LT(y, 40 + 40);

    auto shop = locate_text_in_box(*engine, crop, px_box(300, 300, 200, 60), "Shop");
    ASSERT_TRUE(shop && shop->has_value());
    EXPECT_GT((*shop)->x * kWidth, 320);
    EXPECT_LT((*shop)->x * kWidth, 320 + 80);

    auto missing = locate_text_in_box(*engine, crop, box, "score");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());
    EXPECT_EQ(locate_text_in_box(*engine, crop, px_box(700, 30, 100, 60), "now").error(), kEmptyBox);
}

TEST_F(TextRead, ClosedTargetGivesAFailureText) {
    target->stop();
    ASSERT_TRUE(wait_until([&] { return !find_game_window(windows, names); }));
    auto items = read_box_text(frames, *engine, px_box(30, 30, 400, 60));
    ASSERT_FALSE(items);
    EXPECT_EQ(items.error(), kGameNotOnScreen);
}

}  // namespace
}  // namespace vornik
