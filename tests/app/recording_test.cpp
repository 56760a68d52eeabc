// Starting and stopping a recording from the page, the hotkey and every stop control.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app/hotkeys.h"
#include "app/recording.h"
#include "app_fixture.h"

namespace vornik::app::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using RecordingTest = AppTest;

void record_key(TapState& tap, const char* key) {
    std::lock_guard lock(tap.recording_mutex);
    if (tap.recording.items) tap.recording.items->push_back(RecordedItem{recorded::KeyDown{10, key}});
}

TEST_F(RecordingTest, TheHotkeyStartsAndStopsARecording) {
    handle_hotkey(*app, HotkeyAction::Record);
    EXPECT_EQ(phase(), Phase::recording);
    {
        std::lock_guard lock(tap->recording_mutex);
        ASSERT_TRUE(tap->recording.items.has_value());
        EXPECT_EQ(tap->recording.window, (Rect{100, 50, 800, 600}));
    }
    EXPECT_EQ(desktop->recording_text_threads, 1);
    record_key(*tap, "w");
    record_key(*tap, "a");
    handle_hotkey(*app, HotkeyAction::Record);
    EXPECT_THAT(shell.take_events(), ElementsAre(phase_event("recording"), phase_event("idle"), "recorded 2"));
    EXPECT_THAT(shell.window_calls, ElementsAre("show main", "focus main"));
    EXPECT_EQ(app->run_state.recorded_items.size(), 2u);
    std::lock_guard lock(tap->recording_mutex);
    EXPECT_FALSE(tap->recording.items.has_value());  // the tap and the text thread stop collecting
    EXPECT_EQ(desktop->activations, 0);              // the hotkey does not bring the target forward
}

TEST_F(RecordingTest, EveryStopControlStopsARecordingLikeRecordDoes) {
    const std::function<void(App&)> stops[] = {
        [](App& a) { press_stop(a); },
        [](App& a) { handle_hotkey(a, HotkeyAction::Stop); },
        [](App& a) { (void)press_record(a); },
    };
    for (const auto& stop : stops) {
        ASSERT_TRUE(toggle_recording(*app));
        record_key(*tap, "e");
        shell.take_events();
        stop(*app);
        EXPECT_THAT(shell.take_events(), ElementsAre(phase_event("idle"), "recorded 1"));
    }
    EXPECT_EQ(threads.pending_threads(), 0u);  // a stop by press_record starts no thread
}

TEST_F(RecordingTest, PressRecordFromIdleBringsTheTargetForward) {
    EXPECT_EQ(call("press_record").answer(), "ok null");
    EXPECT_EQ(threads.pending_threads(), 1u);
    threads.run_all();
    EXPECT_THAT(desktop->activated_names, ElementsAre("Roblox"));
    EXPECT_EQ(phase(), Phase::recording);
}

TEST_F(RecordingTest, Rejections) {
    desktop->game_window.reset();
    EXPECT_EQ(call("press_record").answer(), "err Open Roblox first");
    EXPECT_EQ(threads.pending_threads(), 0u);
    handle_hotkey(*app, HotkeyAction::Record);
    EXPECT_THAT(shell.take_events(), ElementsAre(notice_event("Open Roblox first")));
    for (Phase p : {Phase::armed, Phase::running, Phase::paused, Phase::countdown}) {
        {
            std::lock_guard lock(app->run_mutex);
            app->run_state.phase = p;
        }
        EXPECT_EQ(toggle_recording(*app), std::unexpected(std::string("Stop the run first")));
        EXPECT_EQ(call("press_record").answer(), "err Stop the run first");
    }
    EXPECT_THAT(shell.take_events(), IsEmpty());
}

TEST_F(RecordingTest, ANewRecordingReplacesTheOldOneOnlyWhenItStops) {
    ASSERT_TRUE(toggle_recording(*app));
    record_key(*tap, "w");
    ASSERT_TRUE(toggle_recording(*app));
    ASSERT_TRUE(toggle_recording(*app));  // a recording during which the target never was in front
    EXPECT_EQ(app->run_state.recorded_items.size(), 1u);
    EXPECT_EQ(call("cleaned", R"({"level":"exact"})").answer().substr(0, 12), R"(ok {"steps":)");
    ASSERT_TRUE(toggle_recording(*app));
    EXPECT_TRUE(app->run_state.recorded_items.empty());
    EXPECT_EQ(shell.take_events().back(), "recorded 0");
}

// The hotkey and the page stop a recording at the same moment: the second stop must not
// replace the recording with an empty one.
TEST_F(RecordingTest, TwoStopsAtOnceKeepTheRecording) {
    ASSERT_TRUE(toggle_recording(*app));
    record_key(*tap, "w");
    std::thread a([&] { (void)toggle_recording(*app); });
    std::thread b([&] { (void)toggle_recording(*app); });
    a.join();
    b.join();
    EXPECT_EQ(app->run_state.recorded_items.size(), 1u);
    auto events = shell.take_events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "recorded 1"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "recorded 0"), 0);
}

}  // namespace
}  // namespace vornik::app::testing
