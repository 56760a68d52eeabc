#include <fmt/format.h>
#include <gtest/gtest.h>

#include "desktop/input_poster.h"
#include "hands_support.h"

namespace vornik {
namespace {

using namespace vornik::testing;

class TapOnX : public ::testing::Test {
protected:
    void SetUp() override {
        tap = shared_tap();
        ASSERT_TRUE(tap->tap_running.load()) << "the input watch did not start";
        xdotool("mousemove 600 500");
        settle();
        tap->corner_panic_on = false;
        tap->panic_latch = false;
        tap->game_frontmost = false;
        while (tap->hotkeys->receive(0ms)) {
        }
    }
    // Lets the watch catch up with what the server already did.
    void settle() { std::this_thread::sleep_for(150ms); }

    std::shared_ptr<TapState> tap;
};

TEST_F(TapOnX, OtherProgramsInputIsTheUsers) {
    uint64_t before = tap->last_input_ms;
    xdotool("mousemove_relative 40 0");
    EXPECT_TRUE(wait_until([&] { return tap->last_input_ms > before; })) << "a move of 40 points is input";
    before = tap->last_input_ms;
    std::this_thread::sleep_for(20ms);
    xdotool("key F9");
    EXPECT_TRUE(wait_until([&] { return tap->last_input_ms > before; }));
}

TEST_F(TapOnX, OurOwnInputIsNot) {
    auto backend = open_input_backend();
    ASSERT_TRUE(backend) << backend.error();
    InputPoster poster(std::move(*backend), tap, [](Duration) {});
    settle();
    uint64_t before = tap->last_input_ms;
    Rect screen{0, 0, 1280, 1024};
    ASSERT_TRUE(poster.perform(input::KeyDown{"f5"}, screen));
    ASSERT_TRUE(poster.perform(input::KeyUp{"f5"}, screen));
    ASSERT_TRUE(poster.perform(input::MoveTo{0.2, 0.2}, screen));
    ASSERT_TRUE(poster.perform(input::MoveBy{30, 30}, screen));
    ASSERT_TRUE(poster.perform(input::Scroll{-2}, screen));
    ASSERT_TRUE(poster.perform(input::Type{"k"}, screen));
    // On a loaded machine the watch may need longer than a settle to see every event come back.
    wait_until([&] { return tap->posted.size() == 0; });
    settle();
    EXPECT_EQ(tap->last_input_ms, before);
    EXPECT_EQ(tap->posted.size(), 0u) << "every posted event came back and was claimed";
}

TEST_F(TapOnX, HeldKeysKeepIdleAtZero) {
    xdotool("keydown w");
    settle();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(tap->idle_ms(), 0u);
    xdotool("keyup w");
    settle();
    std::this_thread::sleep_for(450ms);
    EXPECT_GE(tap->idle_ms(), 400u);
}

TEST_F(TapOnX, HotkeysReachTheChannel) {
    xdotool("key ctrl+alt+p");
    xdotool("key ctrl+alt+shift+r");
    xdotool("key ctrl+alt+x");
    std::vector<HotkeyAction> got;
    for (int i = 0; i < 3; ++i)
        if (auto a = tap->hotkeys->receive(2s)) got.push_back(*a);
    EXPECT_EQ(got, (std::vector<HotkeyAction>{HotkeyAction::Primary, HotkeyAction::Record, HotkeyAction::Stop}));
}

TEST_F(TapOnX, ThePointerInACornerLatchesTheStopOnlyWhileArmed) {
    xdotool("mousemove 0 0");
    settle();
    EXPECT_FALSE(tap->panic_latch.load());
    xdotool("mousemove 600 500");
    tap->corner_panic_on = true;
    xdotool("mousemove 1279 1023");
    EXPECT_TRUE(wait_until([&] { return tap->panic_latch.load(); }, 2s));
    tap->corner_panic_on = false;
}

TEST_F(TapOnX, EveryMonitorHasItsCorners) {
    // A second monitor over the right half of the screen: its top-left corner is in the middle
    // of the screen's top edge.
    ASSERT_TRUE(std::system("xrandr --setmonitor vornik-right 640/170x1024/270+640+0 none >/dev/null 2>&1") == 0);
    tap->corner_panic_on = true;
    xdotool("mousemove 640 2");
    bool latched = wait_until([&] { return tap->panic_latch.load(); }, 2s);
    tap->corner_panic_on = false;
    EXPECT_EQ(std::system("xrandr --delmonitor vornik-right >/dev/null 2>&1"), 0);
    EXPECT_TRUE(latched);
    tap->panic_latch = false;
    tap->corner_panic_on = true;
    xdotool("mousemove 600 500");
    xdotool("mousemove 640 2");
    settle();
    EXPECT_FALSE(tap->panic_latch.load()) << "without that monitor the middle of an edge is no corner";
    tap->corner_panic_on = false;
}

TEST_F(TapOnX, ARecordingOfXdotoolInput) {
    Rect window{100, 100, 800, 600};
    tap->game_frontmost = true;
    {
        std::lock_guard lock(tap->recording_mutex);
        tap->recording = RecordingState{};
        tap->recording.items.emplace();
        tap->recording.started_ms = tap->now_ms();
        tap->recording.window = window;
    }
    std::this_thread::sleep_for(50ms);  // the first Move comes 30 ms into the recording at the soonest
    xdotool("mousemove 500 400");
    std::this_thread::sleep_for(50ms);
    xdotool("click 1");
    xdotool("key space");
    xdotool("keydown w");
    xdotool("keyup w");
    xdotool("click 5");
    settle();
    std::vector<RecordedItem> items;
    {
        std::lock_guard lock(tap->recording_mutex);
        items = std::move(*tap->recording.items);
        tap->recording.items.reset();
    }
    tap->game_frontmost = false;
    std::vector<std::string> kinds;
    for (const RecordedItem& it : items) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, recorded::Move>) {
                    if (kinds.empty() || kinds.back() != "move") kinds.push_back("move");
                } else if constexpr (std::is_same_v<T, recorded::Press>) {
                    kinds.push_back(fmt::format("press {} {:.3f} {:.3f}", v.button, v.x, v.y));
                } else if constexpr (std::is_same_v<T, recorded::Release>) {
                    kinds.push_back(fmt::format("release {}", v.button));
                } else if constexpr (std::is_same_v<T, recorded::KeyDown>) {
                    kinds.push_back("down " + v.name);
                } else if constexpr (std::is_same_v<T, recorded::KeyUp>) {
                    kinds.push_back("up " + v.name);
                } else if constexpr (std::is_same_v<T, recorded::Scroll>) {
                    kinds.push_back(fmt::format("scroll {}", v.dy));
                } else {
                    kinds.push_back("look");
                }
            },
            it.v);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"move", "press 0 0.500 0.500", "release 0", "down space", "up space",
                                               "down w", "up w", "scroll -1"}));
}

}  // namespace
}  // namespace vornik
