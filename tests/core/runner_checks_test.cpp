// The checks between steps: time limit, stall guard, watchers and the control channel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "core/runner.h"
#include "fake_host.h"

namespace vornik {
namespace {

using namespace fakes::names;
using ::testing::ElementsAreArray;


std::vector<std::string> end_lines(uint64_t ms, const StopReason& reason,
                                   std::vector<std::string> hooks) {
    std::vector<std::string> out = {L::at(ms, "release_all"), L::at(ms, L::stopped(reason))};
    for (auto& h : hooks) out.push_back(L::at(ms, h));
    out.push_back(L::at(ms, "drop_host"));
    return out;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The instants of the Running states after the first.
std::vector<std::string> lines_with_running(const FakeHost& h) {
    std::vector<std::string> out;
    for (const auto& l : h.journal) {
        if (l.ends_with(L::running()) && !l.starts_with("0 ")) out.push_back(l.substr(0, l.find(' ')));
    }
    return out;
}

// ---- time limit -------------------------------------------------------------

TEST(TimeLimit, StopsTheRunInTheMiddleOfAWait) {
    RunHarness t;
    t.recipe.limits.max_runtime_s = 5;
    t.recipe.steps = {step::Wait{60000}};
    EXPECT_EQ(t.run(), StopReason{stop_reason::TimeLimit{}});
    EXPECT_THAT(t.host.journal,
                ElementsAreArray(concat({L::at(0, L::running()), L::at(0, L::step(0))},
                                        end_lines(5000, stop_reason::TimeLimit{},
                                                  {"notify Reached the time limit.",
                                                   "remove_control",
                                                   "idle Reached the time limit."}))));
}

TEST(TimeLimit, ZeroStopsAtTheFirstCheck) {
    RunHarness t;
    t.recipe.limits.max_runtime_s = 0;
    t.recipe.steps = {step::Label{"top"}, step::Hold{"w"}};
    EXPECT_EQ(t.run(), StopReason{stop_reason::TimeLimit{}});
    EXPECT_TRUE(t.host.inputs.empty());
}

TEST(TimeLimit, APauseLongerThanTheLimitStopsAtTheFirstCheckAfterTheResume) {
    RunHarness t;
    t.recipe.limits.max_runtime_s = 5;
    t.recipe.steps = {step::Wait{60000}};
    t.send_at_ms(1000, RunControl::pause);
    t.send_at_ms(9000, RunControl::resume);
    EXPECT_EQ(t.run(), StopReason{stop_reason::TimeLimit{}});
    EXPECT_THAT(t.host.journal,
                ElementsAreArray(concat(
                    {L::at(0, L::running()), L::at(0, L::step(0)), L::at(1000, "release_all"),
                     L::at(1000, L::paused(PR::manual, false)),
                     L::at(1000, L::paused_log("Manual")),
                     L::at(9000, L::paused(PR::manual, true)), L::at(12000, L::running()),
                     L::at(12000, L::resumed_log())},
                    end_lines(12000, stop_reason::TimeLimit{},
                              {"notify Reached the time limit.", "remove_control",
                               "idle Reached the time limit."}))));
}

TEST(TimeLimit, HugeLimitAndWaitNeverWrap) {
    RunHarness t;
    t.recipe.limits.max_runtime_s = std::numeric_limits<uint64_t>::max();
    t.recipe.steps = {step::Wait{kMaxMs}, step::Key{"w", kMaxMs}};
    t.send_at_ms(100, RunControl::pause);
    t.send_at_ms(200, RunControl::resume);
    t.send_at_ms(9000, RunControl::stop);
    // A wrapped deadline would end the wait at once and press w.
    EXPECT_EQ(t.run(), StopReason{stop_reason::User{}});
    EXPECT_TRUE(t.host.inputs.empty());
    EXPECT_EQ(t.host.now, from_ms(9000));
}

// ---- stall guard --------------------------------------------------------------

TEST(StallGuard, ZeroSecondsPausesAtTheThirdLookWithItsNotification) {
    RunHarness t;
    t.recipe.limits.stall_s = 0;
    t.recipe.steps = {step::Wait{60000}};
    t.host.at_ms(1000, [](FakeHost& h) { h.fingerprint = 7; });  // none at the first look
    t.send_at_ms(11000, RunControl::stop);
    EXPECT_EQ(t.run(), StopReason{stop_reason::User{}});
    // Looks at 0 (none yet), 5 s (remembered), 10 s (unchanged): pause. A stalled pause waits
    // for Resume even with every guard clear.
    EXPECT_THAT(
        t.host.journal,
        ElementsAreArray(concat(
            {L::at(0, L::running()), L::at(0, L::step(0)),
             L::at(10000, "notify Nothing has changed on screen, so the run paused."),
             L::at(10000, "release_all"), L::at(10000, L::paused(PR::stalled, false)),
             L::at(10000, L::paused_log("Stalled"))},
            end_lines(11000, stop_reason::User{}, {"remove_control", "idle -"}))));
}

struct StallCase {
    std::optional<uint64_t> change_at_ms;  // the screen changes once, then stays still
    uint64_t paused_at_ms;
};

class StallTiming : public ::testing::TestWithParam<StallCase> {};

TEST_P(StallTiming, PausesAtTheFirstLookAtLeastStallSecondsAfterTheLastChange) {
    RunHarness t;
    t.recipe.limits.stall_s = 600;
    t.recipe.steps = {step::Wait{kMaxMs}};
    t.host.fingerprint = 7;
    if (auto at = GetParam().change_at_ms) t.host.at_ms(*at, [](FakeHost& h) { h.fingerprint = 8; });
    t.host.at_ms(GetParam().paused_at_ms + 1000, [&t](FakeHost&) { t.sender.send(RunControl::stop); });
    t.run();
    ASSERT_EQ(t.host.notifications.size(), 1u);
    EXPECT_EQ(t.host.journal.at(2),
              L::at(GetParam().paused_at_ms,
                    "notify Nothing has changed on screen, so the run paused."));
}

INSTANTIATE_TEST_SUITE_P(Cases, StallTiming,
                         ::testing::Values(StallCase{std::nullopt, 600000},
                                           StallCase{300000, 900000},
                                           // noticed at the next look, 5 s later
                                           StallCase{302000, 905000}));

TEST(StallGuard, ResumedStallPauseStartsANewStretch) {
    RunHarness t;
    t.recipe.limits.stall_s = 20;
    t.recipe.steps = {step::Wait{kMaxMs}};
    t.host.fingerprint = 7;
    t.send_at_ms(21000, RunControl::resume);  // stalled at 20 s
    t.send_at_ms(60000, RunControl::stop);
    t.run();
    std::vector<std::string> notes;
    for (const auto& l : t.host.journal) {
        if (l.find(" notify ") != std::string::npos) notes.push_back(l.substr(0, l.find(' ')));
    }
    // Resumed at 24 s, so the next stall is at the first look 20 s later: 45 s.
    EXPECT_THAT(notes, ElementsAreArray({"20000", "45000"}));
}

TEST(StallGuard, EveryPauseStartsTheStillStretchAfresh) {
    // Paused time is no time in which the screen stood still: after an 11-minute pause the
    // run must not pause as stalled the moment it resumes.
    struct Case {
        const char* name;
        std::function<void(RunHarness&)> pause;  // ends with the run resumed at 673 s
    };
    const std::vector<Case> cases = {
        {"focus",
         [](RunHarness& t) {
             t.host.at_ms(10000, [](FakeHost& h) { h.focused = false; });
             t.host.at_ms(670000, [](FakeHost& h) { h.focused = true; });
         }},
        {"manual",
         [](RunHarness& t) {
             t.send_at_ms(10000, RunControl::pause);
             t.send_at_ms(670000, RunControl::resume);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness t;
        t.recipe.limits.stall_s = 600;
        t.recipe.steps = {step::Wait{kMaxMs}};
        t.host.fingerprint = 7;
        c.pause(t);
        t.send_at_ms(1274000, RunControl::stop);
        t.run();
        ASSERT_EQ(lines_with_running(t.host), std::vector<std::string>{"673000"});
        // Looks every 5 s from 673 s: the first 600 s after the resume is at 1,273 s.
        std::vector<std::string> notes;
        for (const auto& l : t.host.journal) {
            if (l.find(" notify ") != std::string::npos) notes.push_back(l.substr(0, l.find(' ')));
        }
        EXPECT_THAT(notes, ElementsAreArray({"1273000"}));
    }
}

TEST(StallGuard, AScreenWithoutAFingerprintForgetsTheLastOne) {
    // Looks every 5 s. A look that finds no fingerprint forgets the one before, so the
    // same picture coming back counts as a change: the still stretch starts at 20 s.
    RunHarness t;
    t.recipe.limits.stall_s = 20;
    t.recipe.steps = {step::Wait{kMaxMs}};
    t.host.fingerprint = 7;
    t.host.at_ms(12000, [](FakeHost& h) { h.fingerprint = 0; });
    t.host.at_ms(17000, [](FakeHost& h) { h.fingerprint = 7; });
    t.send_at_ms(41000, RunControl::stop);
    t.run();
    EXPECT_EQ(t.host.notifications, std::vector<std::string>{kStallNotice});
    EXPECT_EQ(t.host.journal.at(2), L::at(40000, std::string("notify ") + kStallNotice));
}

TEST(StallGuard, OffWithoutStallSeconds) {
    RunHarness t;
    t.recipe.steps = {step::Wait{700000}};
    t.host.fingerprint = 7;
    EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
    EXPECT_TRUE(t.host.notifications.empty());
}

// ---- watchers -----------------------------------------------------------------

const Region kBoss{"B", 0.1, 0.1, 0.2, 0.1, false};

TEST(Watchers, EveryAndCooldownPaceTheFirings) {
    RunHarness t;
    t.recipe.regions = {kBoss};
    t.recipe.steps = {step::Label{"top"}, step::Wait{100000}};
    t.recipe.watchers = {Watcher{cond::TextContains{"B", "boss"}, flow::Goto{"top"}, 1000, 5000}};
    t.host.set_text(kBoss.rect(), "Boss here");
    t.send_at_ms(12000, RunControl::stop);
    EXPECT_EQ(t.run(), StopReason{stop_reason::User{}});
    // 0: the first look registers the box with the live watcher, so it cannot check; due
    // again at 1 s, when it fires; then quiet for the cooldown.
    std::vector<std::string> want = {L::at(0, L::running()), L::at(0, L::step(0)),
                                     L::at(0, L::step(1))};
    for (uint64_t ms : {1000, 6000, 11000}) {
        auto more = {L::at(ms, L::watcher(0)), L::at(ms, L::log("Watcher fired", Tone::warn)),
                     L::at(ms, "release_all"), L::at(ms, L::step(0)), L::at(ms, L::step(1))};
        want.insert(want.end(), more.begin(), more.end());
    }
    want = concat(want, end_lines(12000, stop_reason::User{}, {"remove_control", "idle -"}));
    EXPECT_THAT(t.host.journal, ElementsAreArray(want));
}

TEST(Watchers, TwoDueAtOnceFireOneAfterTheOtherInListOrder) {
    RunHarness t;
    t.recipe.steps = {step::SetVar{"x", 1}, step::Wait{1000}, step::Wait{1000}, step::Wait{1000}};
    t.recipe.watchers = {Watcher{cond::Var{"x", Cmp::ge, 1}, flow::Next{}, 1000, 10000},
                         Watcher{cond::Var{"x", Cmp::ge, 1}, flow::Next{}, 1000, 10000}};
    EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
    EXPECT_THAT(t.host.journal,
                ElementsAreArray(concat(
                    {L::at(0, L::running()), L::at(0, L::step(0)),
                     L::at(0, L::event(run_event::Var{"x", 1})), L::at(0, L::step(1)),
                     L::at(0, L::watcher(0)), L::at(0, L::log("Watcher fired", Tone::warn)),
                     L::at(0, "release_all"), L::at(0, L::step(2)), L::at(0, L::watcher(1)),
                     L::at(0, L::log("Watcher fired", Tone::warn)), L::at(0, "release_all"),
                     L::at(0, L::step(3))},
                    end_lines(1000, stop_reason::Ended{}, {"remove_control", "idle Finished."}))));
}

TEST(Watchers, CannotCheckNeverFiresAndIsLookedAtAgainAfterEvery) {
    RunHarness t;
    t.recipe.regions = {kBoss};
    t.recipe.steps = {step::Wait{3500}};
    t.recipe.watchers = {Watcher{cond::TextContains{"B", ""}, flow::Stop{}, 1000, 30000}};
    // Nothing readable in the box: the live watcher never has a reading.
    EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
    EXPECT_EQ(t.host.watched_calls, 4u);  // at 0, 1, 2 and 3 s
}

TEST(Watchers, FiringReleasesHeldInputAndNextGoesOnAfterTheInterruptedStep) {
    RunHarness t;
    t.recipe.steps = {step::Hold{"w"}, step::SetVar{"x", 1}, step::Wait{5000},
                      step::Release{"w"}};
    t.recipe.watchers = {Watcher{cond::Var{"x", Cmp::ge, 1}, flow::Next{}, 1000, 30000}};
    t.run();
    EXPECT_THAT(t.host.journal,
                ElementsAreArray(concat(
                    {L::at(0, L::running()), L::at(0, L::step(0)), L::at(0, L::key_down("w")),
                     L::at(0, L::step(1)), L::at(0, L::event(run_event::Var{"x", 1})),
                     L::at(0, L::step(2)), L::at(1000, L::watcher(0)),
                     L::at(1000, L::log("Watcher fired", Tone::warn)),
                     L::at(1000, "release_all"), L::at(1000, L::step(3)),
                     L::at(1000, L::key_up("w"))},
                    end_lines(1000, stop_reason::Ended{}, {"remove_control", "idle Finished."}))));
}

TEST(Watchers, StopFlowEndsTheRunWithItsMessage) {
    RunHarness t;
    t.recipe.steps = {step::Wait{5000}};
    t.recipe.watchers = {
        Watcher{cond::Var{"x", Cmp::lt, 1}, flow::Stop{"Boss came"}, 1000, 30000}};
    EXPECT_EQ(t.run(), StopReason{stop_reason::Recipe{"Boss came"}});
    EXPECT_EQ(t.host.notifications, std::vector<std::string>{"Boss came"});
}

// ---- control channel ----------------------------------------------------------

TEST(Control, ResumeWhileRunningIsIgnored) {
    RunHarness t;
    t.recipe.steps = {step::Wait{1000}};
    t.send_at_ms(500, RunControl::resume);
    EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
    EXPECT_THAT(t.host.journal,
                ElementsAreArray(concat({L::at(0, L::running()), L::at(0, L::step(0))},
                                        end_lines(1000, stop_reason::Ended{},
                                                  {"remove_control", "idle Finished."}))));
}

TEST(Control, StopDuringAWaitReleasesTheHeldKey) {
    RunHarness t;
    t.recipe.steps = {step::Hold{"w"}, step::Wait{5000}, step::Release{"w"}};
    t.send_at_ms(1500, RunControl::stop);
    EXPECT_EQ(t.run(), StopReason{stop_reason::User{}});
    EXPECT_THAT(t.host.journal,
                ElementsAreArray(concat({L::at(0, L::running()), L::at(0, L::step(0)),
                                         L::at(0, L::key_down("w")), L::at(0, L::step(1))},
                                        end_lines(1500, stop_reason::User{},
                                                  {"remove_control", "idle -"}))));
    EXPECT_TRUE(t.host.held_by_host.empty());
}

TEST(Control, StopBetweenStepsIsSeenAtTheNextCheck) {
    RunHarness t;
    t.recipe.steps = {step::SetVar{"x", 1}, step::Label{"a"}, step::Hold{"w"}};
    t.send_at_ms(0, RunControl::stop);  // already waiting when the run starts
    EXPECT_EQ(t.run(), StopReason{stop_reason::User{}});
    EXPECT_THAT(t.host.journal,
                ElementsAreArray(concat(
                    {L::at(0, L::running()), L::at(0, L::step(0)),
                     L::at(0, L::event(run_event::Var{"x", 1})), L::at(0, L::step(1))},
                    end_lines(0, stop_reason::User{}, {"remove_control", "idle -"}))));
}

TEST(Control, AnUnknownRequestStopsTheRunLikeStop) {
    // Between steps and during a pause alike.
    for (const bool paused_first : {false, true}) {
        SCOPED_TRACE(paused_first ? "during a pause" : "between steps");
        RunHarness t;
        t.recipe.steps = {step::Hold{"w"}, step::Wait{5000}, step::Release{"w"}};
        if (paused_first) t.send_at_ms(1000, RunControl::pause);
        t.host.at_ms(2000, [&t](FakeHost&) { t.sender.send_byte(7); });
        t.send_at_ms(60000, RunControl::stop);  // ends the run should the byte be ignored
        EXPECT_EQ(t.run(), StopReason{stop_reason::User{}});
        EXPECT_EQ(t.host.journal.back(), "2000 drop_host");
        EXPECT_TRUE(t.host.held_by_host.empty());
    }
}

TEST(Control, AGotoToAMissingLabelLetsGoOfEverythingBeforeItStops) {
    RunHarness t;
    t.recipe.steps = {step::Hold{"w"}, step::Goto{"nowhere"}};
    EXPECT_EQ(t.run(), StopReason{stop_reason::Recipe{"No label nowhere"}});
    EXPECT_THAT(t.host.journal,
                ElementsAreArray(concat({L::at(0, L::running()), L::at(0, L::step(0)),
                                         L::at(0, L::key_down("w")), L::at(0, L::step(1))},
                                        end_lines(0, stop_reason::Recipe{"No label nowhere"},
                                                  {"notify No label nowhere", "remove_control",
                                                   "idle No label nowhere"}))));
}

TEST(Guards, TheFirstThatIsNotClearNamesThePause) {
    struct Case {
        const char* name;
        bool focused;
        Duration idle;
        std::optional<Rect> window;
        bool watching;
        std::optional<PauseReason> reason;
    };
    const Rect moved{kWindow.x, kWindow.y + 0.5, kWindow.w, kWindow.h};
    const Duration busy = from_ms(399);
    const Duration still = from_ms(400);
    const std::vector<Case> cases = {
        {"all clear", true, still, kWindow, false, std::nullopt},
        {"focus before hands and window", false, busy, moved, false, PR::focus},
        {"focus before the window", false, still, std::nullopt, false, PR::focus},
        {"hands before the window", true, busy, moved, false, PR::hands},
        {"hands under 400 ms only", true, still, moved, false, PR::window_changed},
        {"no hands guard while watching", true, 0, moved, true, PR::window_changed},
        {"a window gone counts as moved", true, still, std::nullopt, false, PR::window_changed},
        {"hands alone", true, 0, kWindow, false, PR::hands},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        Runner r(host, Recipe{}, ControlReceiver{}, host.sink());
        r.baseline = kWindow;
        if (c.watching) r.watch_box = "hp";
        HostStatus status;
        status.open = true;
        status.focused = c.focused;
        status.idle_for = c.idle;
        status.window = c.window;
        EXPECT_EQ(guard_reason(r, status), c.reason);
    }
}

TEST(Control, ChecksComeInOrderStopBeforePanicBeforeTheGuards) {
    RunHarness t;
    t.recipe.steps = {step::Label{"a"}};
    t.host.at_ms(0, [&t](FakeHost& h) {
        t.sender.send(RunControl::stop);
        h.panic = true;
        h.focused = false;
    });
    EXPECT_EQ(t.run(), StopReason{stop_reason::User{}});

    RunHarness u;
    u.recipe.steps = {step::Label{"a"}};
    u.host.at_ms(0, [](FakeHost& h) {
        h.panic = true;
        h.open = false;
        h.focused = false;
    });
    EXPECT_EQ(u.run(), StopReason{stop_reason::Panic{}});
}

}  // namespace
}  // namespace vornik
