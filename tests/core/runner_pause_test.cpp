// Pauses: each reason, how it ends, requests during a pause, and held keys pressed again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/runner.h"
#include "fake_host.h"

namespace vornik {
namespace {

using namespace fakes::names;
using ::testing::ElementsAreArray;

// hold w, wait 10 s, release w: a pause in the wait releases w and presses it again.
class PauseTest : public ::testing::Test {
protected:
    PauseTest() { t.recipe.steps = {step::Hold{"w"}, step::Wait{10000}, step::Release{"w"}}; }
    void at(uint64_t ms, std::function<void(FakeHost&)> fn) { t.host.at_ms(ms, std::move(fn)); }
    // The lines from the start of the wait, and those after the resume at `resume_ms` up to
    // the end at `end_ms`.
    std::vector<std::string> opening() {
        return {L::at(0, L::running()), L::at(0, L::step(0)), L::at(0, L::key_down("w")),
                L::at(0, L::step(1))};
    }
    std::vector<std::string> resumed_then_ended(uint64_t resume_ms, uint64_t end_ms) {
        return {L::at(resume_ms, L::key_down("w")),
                L::at(resume_ms, L::running()),
                L::at(resume_ms, L::resumed_log()),
                L::at(end_ms, L::step(2)),
                L::at(end_ms, L::key_up("w")),
                L::at(end_ms, "release_all"),
                L::at(end_ms, L::stopped(stop_reason::Ended{})),
                L::at(end_ms, "remove_control"),
                L::at(end_ms, "idle Finished."),
                L::at(end_ms, "drop_host")};
    }
    void expect(std::vector<std::string> middle, uint64_t resume_ms, uint64_t end_ms) {
        std::vector<std::string> want = opening();
        want.insert(want.end(), middle.begin(), middle.end());
        auto tail = resumed_then_ended(resume_ms, end_ms);
        want.insert(want.end(), tail.begin(), tail.end());
        EXPECT_THAT(t.host.journal, ElementsAreArray(want));
    }
    RunHarness t;
};

TEST_F(PauseTest, FocusLostAndBackResumesThreeSecondsLaterAndStretchesTheWait) {
    at(1000, [](FakeHost& h) { h.focused = false; });
    at(2000, [](FakeHost& h) { h.focused = true; });
    t.run();
    // Paused 1000..5000: the 10 s wait ends at 14 s.
    expect({L::at(1000, "release_all"), L::at(1000, L::paused(PR::focus, false)),
            L::at(1000, L::paused_log("Focus")), L::at(2000, L::paused(PR::focus, true))},
           5000, 14000);
}

TEST_F(PauseTest, FocusLostAgainDuringTheCountdownStartsItAnew) {
    at(1000, [](FakeHost& h) { h.focused = false; });
    at(2000, [](FakeHost& h) { h.focused = true; });
    at(4000, [](FakeHost& h) { h.focused = false; });
    at(4500, [](FakeHost& h) { h.focused = true; });
    t.run();
    expect({L::at(1000, "release_all"), L::at(1000, L::paused(PR::focus, false)),
            L::at(1000, L::paused_log("Focus")), L::at(2000, L::paused(PR::focus, true)),
            L::at(4000, L::paused(PR::focus, false)), L::at(4500, L::paused(PR::focus, true))},
           7500, 16500);
}

TEST_F(PauseTest, HandsOnTheInputPauseUntilFourHundredMillisecondsOfQuiet) {
    at(1000, [](FakeHost& h) { h.user_busy_until(from_ms(2000)); });
    t.run();
    expect({L::at(1000, "release_all"), L::at(1000, L::paused(PR::hands, false)),
            L::at(1000, L::paused_log("Hands")), L::at(2400, L::paused(PR::hands, true))},
           5400, 14400);
}

TEST_F(PauseTest, MovedWindowBecomesTheNewBaseline) {
    at(1000, [](FakeHost& h) { h.window = Rect{kWindow.x + 0.5, kWindow.y, kWindow.w, kWindow.h}; });
    t.run();
    // The baseline follows the window at once, so only the countdown remains; after the
    // resume the moved window no longer counts as moved.
    expect({L::at(1000, "release_all"), L::at(1000, L::paused(PR::window_changed, false)),
            L::at(1000, L::paused_log("WindowChanged")),
            L::at(1000, L::paused(PR::window_changed, true))},
           4000, 13000);
}

TEST_F(PauseTest, VanishedWindowHoldsThePauseUntilAWindowIsBack) {
    at(1000, [](FakeHost& h) { h.window.reset(); });
    at(3000, [](FakeHost& h) { h.window = Rect{0, 0, 640, 480}; });
    t.run();
    expect({L::at(1000, "release_all"), L::at(1000, L::paused(PR::window_changed, false)),
            L::at(1000, L::paused_log("WindowChanged")),
            L::at(3000, L::paused(PR::window_changed, true))},
           6000, 15000);
}

TEST_F(PauseTest, WindowMovedDuringAFocusPauseStillEndsByItself) {
    // Otherwise the focus pause would wait for a Resume nobody is told to give.
    at(1000, [](FakeHost& h) {
        h.focused = false;
        h.window = Rect{kWindow.x + 40, kWindow.y, kWindow.w, kWindow.h};
    });
    at(2000, [](FakeHost& h) { h.focused = true; });
    t.send_at_ms(60000, RunControl::stop);  // ends the run should the pause never end
    t.run();
    expect({L::at(1000, "release_all"), L::at(1000, L::paused(PR::focus, false)),
            L::at(1000, L::paused_log("Focus")), L::at(2000, L::paused(PR::focus, true))},
           5000, 14000);
}

TEST_F(PauseTest, ManualPauseEndsOnlyAfterResume) {
    t.send_at_ms(1000, RunControl::pause);
    t.send_at_ms(5000, RunControl::resume);
    t.run();
    expect({L::at(1000, "release_all"), L::at(1000, L::paused(PR::manual, false)),
            L::at(1000, L::paused_log("Manual")), L::at(5000, L::paused(PR::manual, true))},
           8000, 17000);
}

TEST_F(PauseTest, ResumeTakesTheWindowWhereTheUserMovedItDuringAManualPause) {
    // Without a new baseline the moved window would hold up the resume for ever.
    t.send_at_ms(1000, RunControl::pause);
    at(2000, [](FakeHost& h) { h.window = Rect{kWindow.x + 0.25, kWindow.y, kWindow.w, kWindow.h}; });
    t.send_at_ms(3000, RunControl::resume);
    t.send_at_ms(60000, RunControl::stop);  // ends the run should the pause never end
    t.run();
    expect({L::at(1000, "release_all"), L::at(1000, L::paused(PR::manual, false)),
            L::at(1000, L::paused_log("Manual")), L::at(3000, L::paused(PR::manual, true))},
           6000, 15000);
}

TEST_F(PauseTest, PauseRequestTurnsAnAutomaticPauseIntoTheUsers) {
    at(1000, [](FakeHost& h) { h.focused = false; });
    t.send_at_ms(1500, RunControl::pause);
    at(2000, [](FakeHost& h) { h.focused = true; });  // no longer ends the pause by itself
    t.send_at_ms(4000, RunControl::resume);
    t.run();
    expect({L::at(1000, "release_all"), L::at(1000, L::paused(PR::focus, false)),
            L::at(1000, L::paused_log("Focus")), L::at(1500, L::paused(PR::manual, false)),
            L::at(4000, L::paused(PR::manual, true))},
           7000, 16000);
}

TEST_F(PauseTest, ResumeWhileTheHandsAreOnTheInputWaitsForThem) {
    t.send_at_ms(1000, RunControl::pause);
    at(2000, [](FakeHost& h) { h.user_busy_until(from_ms(5000)); });
    t.send_at_ms(3000, RunControl::resume);
    t.run();
    expect({L::at(1000, "release_all"), L::at(1000, L::paused(PR::manual, false)),
            L::at(1000, L::paused_log("Manual")),
            L::at(3000, L::paused(PR::manual, false, PR::hands)),
            L::at(5400, L::paused(PR::manual, true))},
           8400, 17400);
}

TEST_F(PauseTest, PauseAfterResumeDoesNotCancelTheResume) {
    t.send_at_ms(1000, RunControl::pause);
    t.send_at_ms(2000, RunControl::resume);
    t.send_at_ms(2500, RunControl::pause);
    t.run();
    expect({L::at(1000, "release_all"), L::at(1000, L::paused(PR::manual, false)),
            L::at(1000, L::paused_log("Manual")), L::at(2000, L::paused(PR::manual, true))},
           5000, 14000);
}

TEST(PauseHeld, HeldInputIsPressedAgainInPressingOrder) {
    RunHarness t;
    t.recipe.steps = {step::Hold{"shift"}, step::Hold{"w"}, step::Hold{"a"},
                      step::Release{"shift"}, step::Wait{5000}};
    t.host.at_ms(1000, [](FakeHost& h) { h.focused = false; });
    t.host.at_ms(1500, [](FakeHost& h) { h.focused = true; });
    t.run();
    std::vector<std::string> at_resume;
    for (const auto& l : t.host.journal) {
        if (l.starts_with("4500 ")) at_resume.push_back(l);
    }
    EXPECT_THAT(at_resume, ElementsAreArray({L::at(4500, L::key_down("w")),
                                             L::at(4500, L::key_down("a")),
                                             L::at(4500, L::running()),
                                             L::at(4500, L::resumed_log())}));
}

TEST(PauseHeld, RefusedRepressIsIgnoredAndTheNextInputReportsIt) {
    RunHarness t;
    // No window at the start: no baseline, so the window guard stays off.
    t.host.window.reset();
    t.host.at_ms(100, [](FakeHost& h) { h.window = kWindow; });
    t.recipe.steps = {step::Wait{100}, step::Hold{"w"}, step::Wait{5000}, step::Release{"w"}};
    t.host.at_ms(1000, [](FakeHost& h) { h.focused = false; });
    t.host.at_ms(1200, [](FakeHost& h) { h.window.reset(); });
    t.host.at_ms(1500, [](FakeHost& h) { h.focused = true; });
    StopReason reason = t.run();
    EXPECT_EQ(reason, StopReason{stop_reason::Recipe{"The game isn’t on screen"}});
    std::vector<std::string> from_resume;
    for (const auto& l : t.host.journal) {
        if (l.starts_with("4500 ") || l.starts_with("8600 ")) from_resume.push_back(l);
    }
    // Paused 1000..4500: the wait from 100 ends at 8600, where the release is refused.
    EXPECT_THAT(from_resume,
                ElementsAreArray({L::at(4500, L::running()), L::at(4500, L::resumed_log()),
                                  L::at(8600, L::step(3)), L::at(8600, "release_all"),
                                  L::at(8600, L::stopped(reason)),
                                  L::at(8600, "notify The game isn’t on screen"),
                                  L::at(8600, "remove_control"),
                                  L::at(8600, "idle The game isn’t on screen"),
                                  L::at(8600, "drop_host")}));
}

struct StopCase {
    const char* name;
    std::function<void(RunHarness&)> during_pause;
    StopReason reason;
    std::vector<std::string> end;  // from the moment it stops, at 2000 ms
};

class StopDuringPause : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopDuringPause, EndsWithinOnePollAndFollowsTheEndOrder) {
    const StopCase& c = GetParam();
    RunHarness t;
    t.recipe.steps = {step::Hold{"w"}, step::Wait{10000}};
    t.send_at_ms(1000, RunControl::pause);
    c.during_pause(t);
    EXPECT_EQ(t.run(), c.reason);
    std::vector<std::string> want = {L::at(0, L::running()),
                                     L::at(0, L::step(0)),
                                     L::at(0, L::key_down("w")),
                                     L::at(0, L::step(1)),
                                     L::at(1000, "release_all"),
                                     L::at(1000, L::paused(PR::manual, false)),
                                     L::at(1000, L::paused_log("Manual")),
                                     L::at(2000, "release_all"),
                                     L::at(2000, L::stopped(c.reason))};
    for (const auto& l : c.end) want.push_back(L::at(2000, l));
    want.push_back(L::at(2000, "drop_host"));
    EXPECT_THAT(t.host.journal, ElementsAreArray(want));
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, StopDuringPause,
    ::testing::Values(
        StopCase{"user", [](RunHarness& run) { run.send_at_ms(2000, RunControl::stop); },
                 stop_reason::User{}, {"remove_control", "idle -"}},
        StopCase{"unknown_byte",
                 [](RunHarness& run) {
                     run.host.at_ms(2000, [&run](FakeHost&) { run.sender.send_byte(9); });
                 },
                 stop_reason::User{}, {"remove_control", "idle -"}},
        StopCase{"panic",
                 [](RunHarness& run) { run.host.at_ms(2000, [](FakeHost& h) { h.panic = true; }); },
                 stop_reason::Panic{},
                 {"notify Stopped by the corner panic. All keys released.", "remove_control",
                  "idle Stopped by the corner panic. All keys released."}},
        StopCase{"game_closed",
                 [](RunHarness& run) { run.host.at_ms(2000, [](FakeHost& h) { h.open = false; }); },
                 stop_reason::GameClosed{},
                 {"notify Roblox closed. Nothing was sent after that.", "remove_control",
                  "idle Roblox closed. Nothing was sent after that."}}),
    [](const ::testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vornik
