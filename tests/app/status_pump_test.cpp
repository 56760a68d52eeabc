#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/status_pump.h"
#include "fake_shell.h"

namespace vornik::app {
namespace {

using namespace std::chrono_literals;

using FakeShell = testing::RecordingShell;

struct FakeWindows : PlatformWindows {
    std::vector<WindowInfo> windows;
    std::optional<int32_t> focused;
    Permissions granted{true, true, false};
    std::vector<WindowInfo> list_windows(bool) override { return windows; }
    std::optional<int32_t> focused_app_pid() override { return focused; }
    bool activate_window(int32_t) override { return false; }
    Permissions permissions() override { return granted; }
    bool can_post_events() override { return true; }
    ProcessFacts own_process() override { return {}; }
};

constexpr int32_t kGamePid = 4242;

class StatusPumpTest : public ::testing::Test {
protected:
    StatusPumpTest() {
        windows.windows = {WindowInfo{"Roblox", Rect{100, 50, 800, 600}, kGamePid, 7, 0}};
        windows.focused = kGamePid;
        tap->tap_running = true;
    }
    // The shell's log without the "guard" events.
    std::vector<std::string> hud_log() {
        std::vector<std::string> out;
        for (std::string& l : shell.take())
            if (!l.starts_with("emit guard")) out.push_back(std::move(l));
        return out;
    }
    std::optional<Rect> hud_rect() {
        std::lock_guard l(tap->hud_mutex);
        return tap->hud_rect;
    }
    std::atomic<int64_t> now_ms{100000};
    std::shared_ptr<TapState> tap =
        std::make_shared<TapState>([this] { return std::chrono::nanoseconds(now_ms.load() * 1000000); });
    FakeShell shell;
    FakeWindows windows;
    bool idle = true;
    StatusPump pump{shell, windows, tap,
                    PumpSources{[] { return std::string("Roblox"); }, [this] { return idle; }, [] { return 212.0; }}};
};

TEST_F(StatusPumpTest, GuardGoesOutOnTheFirstPassThenOnlyOnChanges) {
    pump.pass();
    std::vector<std::string> first = shell.take();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0],
              "emit guard {\"target\":\"Roblox\",\"open\":true,\"focused\":true,\"hands_off\":true,"
              "\"accessibility\":true,\"input_monitoring\":true,\"screen_recording\":false,\"tap\":true}");
    pump.pass();
    pump.pass();
    EXPECT_EQ(shell.take(), std::vector<std::string>{});  // nothing changed: nothing sent

    // The user touches the mouse: hands off turns false, once.
    tap->last_input_ms = uint64_t(now_ms.load());
    pump.pass();
    pump.pass();
    std::vector<std::string> after = shell.take();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0].find("\"hands_off\":false"), std::string::npos) << after[0];

    windows.granted.screen_recording = true;  // granted in the settings
    pump.pass();
    after = shell.take();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0].find("\"screen_recording\":true"), std::string::npos) << after[0];
}

TEST_F(StatusPumpTest, ShowsTheHudOverTheFocusedGameAndFollowsItsWindow) {
    pump.pass();
    // The panel's bottom-left corner 6 points inside the window's: (100 + 6, 50 + 600 - 52 - 6).
    EXPECT_EQ(hud_log(), (std::vector<std::string>{"position hud 106 592", "main:", "hud_visible true"}));
    EXPECT_EQ(hud_rect(), (Rect{106, 592, 212, 52}));
    EXPECT_TRUE(tap->game_frontmost);
    pump.pass();
    EXPECT_EQ(hud_log(), std::vector<std::string>{});  // shown and placed already

    windows.windows[0].bounds = Rect{300, 80, 800, 600};  // the window moves
    pump.pass();
    EXPECT_EQ(hud_log(), std::vector<std::string>{"position hud 306 622"});
    EXPECT_EQ(hud_rect(), (Rect{306, 622, 212, 52}));
}

TEST_F(StatusPumpTest, HidesWhenTheGameLosesFocusWhileIdleButStaysDuringARun) {
    pump.pass();
    hud_log();
    windows.focused = 1;  // the user switches to the main window
    pump.pass();
    // The hover look is cleared before the panel goes.
    EXPECT_EQ(hud_log(), (std::vector<std::string>{"emit_to hud hud-hover false", "main:", "hud_visible false"}));
    EXPECT_EQ(hud_rect(), std::nullopt);
    EXPECT_FALSE(tap->game_frontmost);

    idle = false;  // a run is paused: the HUD stays over the game in the background
    pump.pass();
    EXPECT_EQ(hud_log(), (std::vector<std::string>{"main:", "hud_visible true"}));  // same place: no new position
    EXPECT_EQ(hud_rect(), (Rect{106, 592, 212, 52}));
}

TEST_F(StatusPumpTest, TheGameClosingDuringARunHidesTheHud) {
    idle = false;
    pump.pass();
    hud_log();
    windows.windows.clear();
    pump.pass();
    EXPECT_EQ(hud_log(), (std::vector<std::string>{"emit_to hud hud-hover false", "main:", "hud_visible false"}));
    EXPECT_EQ(hud_rect(), std::nullopt);
    pump.pass();
    EXPECT_EQ(hud_log(), std::vector<std::string>{});
}

TEST_F(StatusPumpTest, AGameWindowTooSmallOrOfAnotherAppShowsNothing) {
    windows.windows = {WindowInfo{"Roblox", Rect{0, 0, 150, 100}, kGamePid, 7, 0},
                       WindowInfo{"Other", Rect{0, 0, 800, 600}, kGamePid + 1, 8, 0}};
    pump.pass();
    EXPECT_EQ(hud_log(), std::vector<std::string>{});
    EXPECT_EQ(hud_rect(), std::nullopt);
    EXPECT_TRUE(tap->game_frontmost);  // the process is in front; its window is too small to carry the HUD
}

TEST(StatusSnapshot, IdleRuleAndTheOpenButNotFocusedCase) {
    int64_t ms = 100000;
    TapState tap([&] { return std::chrono::nanoseconds(ms * 1000000); });
    FakeWindows windows;
    windows.windows = {WindowInfo{"roblox", Rect{0, 0, 800, 600}, kGamePid, 7, 0}};  // ASCII case folded
    windows.focused = 99;
    tap.game_frontmost = true;
    tap.last_input_ms = uint64_t(ms - 399);
    StatusSnapshot s = status_snapshot(windows, tap, "Roblox");
    EXPECT_EQ(s, (StatusSnapshot{"Roblox", true, false, false, true, true, false, false}));
    EXPECT_FALSE(tap.game_frontmost);
    tap.last_input_ms = uint64_t(ms - 400);
    EXPECT_TRUE(status_snapshot(windows, tap, "Roblox").hands_off);
    windows.windows.clear();
    windows.focused = kGamePid;
    EXPECT_EQ(status_snapshot(windows, tap, "Roblox"), (StatusSnapshot{"Roblox", false, false, true, true, true, false, false}));
}

TEST(SnapshotCommand, StatusThenPhaseAndAllowAnswersNull) {
    StatusSnapshot s{"Notepad", true, true, false, true, false, true, false};
    json::Value phase(json::Object{{"phase", "paused"}, {"message", nullptr}, {"auto", false}});
    EXPECT_EQ(json::to_compact(snapshot_reply(s, phase)),
              "[{\"target\":\"Notepad\",\"open\":true,\"focused\":true,\"hands_off\":false,"
              "\"accessibility\":true,\"input_monitoring\":false,\"screen_recording\":true,\"tap\":false},"
              "{\"phase\":\"paused\",\"message\":null,\"auto\":false}]");
    EXPECT_EQ(write_status(s), json::to_compact(snapshot_reply(s, phase).as_array()[0]));
    for (const char* kind : {"screen_recording", "accessibility", "input_monitoring", "anything"})
        EXPECT_EQ(allow_command(kind), json::Value(nullptr));
}

}  // namespace
}  // namespace vornik::app
