// The primary button, the countdown, starting and stopping runs, run from a step and
// watch-while-you-play, each pinned by the exact events the pages receive.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "app/run_control.h"
#include "app_fixture.h"

namespace vornik::app::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using RunControlTest = AppTest;

// A recipe with two problems: a click on a box and a goto to a label that do not exist.
constexpr const char* kTwoProblems =
    R"({"name":"Bad","steps":[{"kind":"click","target":{"type":"region","name":"nope"}},{"kind":"goto","label":"L"}]})";

TEST_F(RunControlTest, PrimaryArmsCountsDownAndRunsToTheEndText) {
    set_recipe_text(kJumpRecipe);
    auto a = call("press_primary", R"({"x": 1})");
    EXPECT_EQ(a.answer(), "ok null");  // at once, before the worker ran
    EXPECT_THAT(shell.take_events(), IsEmpty());
    threads.run_all();
    EXPECT_THAT(shell.take_events(), ElementsAre(phase_event("armed")));
    EXPECT_EQ(app->run_state.start_index, 0u);

    ASSERT_TRUE(press_primary(*app, false));
    EXPECT_THAT(shell.take_events(), ElementsAre(phase_event("countdown", "Starting in 3")));
    threads.run_all();  // the countdown
    EXPECT_THAT(shell.take_events(),
                ElementsAre(phase_event("countdown", "Starting in 3"), phase_event("countdown", "Starting in 2"),
                            phase_event("countdown", "Starting in 1"), phase_event("running")));
    EXPECT_THAT(threads.sleeps_ms, ElementsAre(1000, 1000, 1000));
    EXPECT_TRUE(tap->corner_panic_on);
    {
        std::lock_guard lock(app->run_mutex);
        EXPECT_TRUE(app->run_state.control.has_value());
    }

    ASSERT_TRUE(threads.run_run());
    auto events = shell.take_events();
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0], phase_event("running"));  // the phase comes before its "run" event
    EXPECT_EQ(events[1], R"(run {"event":"state","state":"running"})");
    EXPECT_EQ(events.back(), phase_event("idle", "Finished."));
    EXPECT_EQ(events[events.size() - 2], R"(run {"event":"state","state":"stopped","reason":{"type":"ended"}})");
    EXPECT_FALSE(tap->corner_panic_on);
    EXPECT_EQ(app->phase_copy.load(), Phase::idle);
    std::lock_guard lock(app->run_mutex);
    EXPECT_FALSE(app->run_state.control.has_value());
    EXPECT_TRUE(desktop->background_notifications.empty());  // a finished recipe posts nothing
}

TEST_F(RunControlTest, PrimaryFromIdleFailsAsNotices) {
    // No recipe.
    ASSERT_TRUE(call("press_primary").handled);
    threads.run_all();
    EXPECT_THAT(shell.take_events(), ElementsAre(notice_event("Pick a recipe first")));
    // A recipe, but the target is not running.
    set_recipe_text(kJumpRecipe);
    desktop->game_pid.reset();
    call("press_primary");
    threads.run_all();
    EXPECT_THAT(shell.take_events(), ElementsAre(notice_event("Open Roblox first")));
    EXPECT_EQ(phase(), Phase::idle);
}

TEST_F(RunControlTest, CountdownEndingWithoutTheTargetInFrontReturnsToArmed) {
    set_recipe_text(kJumpRecipe);
    ASSERT_TRUE(press_primary(*app, false));
    desktop->front_pid = 7;
    ASSERT_TRUE(press_primary(*app, false));
    shell.take_events();
    threads.run_all();
    EXPECT_THAT(shell.take_events(),
                ElementsAre(phase_event("countdown", "Starting in 3"), phase_event("countdown", "Starting in 2"),
                            phase_event("countdown", "Starting in 1"), phase_event("armed"),
                            notice_event("Bring Roblox to the front first")));
    EXPECT_EQ(threads.pending_runs(), 0u);
    EXPECT_EQ(desktop->activations, 0);  // without activation nothing is brought forward
}

TEST_F(RunControlTest, CountdownWithActivationBringsTheTargetForwardFirst) {
    set_recipe_text(kJumpRecipe);
    desktop->front_pid = 7;
    call("press_primary");
    threads.run_all();
    call("press_primary");
    threads.run_all();  // the worker, then the countdown it started
    EXPECT_EQ(desktop->activations, 1);
    // One poll found it in front, then the settle time, then the three ticks.
    EXPECT_THAT(threads.sleeps_ms, ElementsAre(500, 1000, 1000, 1000));
    EXPECT_EQ(threads.pending_runs(), 1u);
}

TEST_F(RunControlTest, CountdownOfAnInvalidRecipeEndsArmedWithOneNotice) {
    set_recipe_text(kTwoProblems);
    ASSERT_TRUE(press_primary(*app, false));
    ASSERT_TRUE(press_primary(*app, false));
    shell.take_events();
    threads.run_all();
    auto events = shell.take_events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[3], phase_event("armed"));
    EXPECT_EQ(events[4], notice_event("Step 1: box “nope” doesn’t exist. Step 2: label “L” doesn’t exist"));
    EXPECT_EQ(threads.pending_runs(), 0u);
}

TEST_F(RunControlTest, PrimaryOrStopDuringTheCountdownEndsItSilently) {
    set_recipe_text(kJumpRecipe);
    ASSERT_TRUE(press_primary(*app, false));
    ASSERT_TRUE(press_primary(*app, false));
    shell.take_events();
    // Primary during the first tick: back to armed; the countdown ends at its next look.
    threads.on_sleep = [&](auto) {
        threads.on_sleep = nullptr;
        ASSERT_TRUE(press_primary(*app, false));
    };
    threads.run_all();
    EXPECT_THAT(shell.take_events(), ElementsAre(phase_event("countdown", "Starting in 3"), phase_event("armed")));
    EXPECT_EQ(phase(), Phase::armed);

    // Stop during the countdown: idle.
    ASSERT_TRUE(press_primary(*app, false));
    threads.on_sleep = [&](auto) {
        threads.on_sleep = nullptr;
        press_stop(*app);
    };
    threads.run_all();
    EXPECT_THAT(shell.take_events(), ElementsAre(phase_event("countdown", "Starting in 3"),
                                                 phase_event("countdown", "Starting in 3"), phase_event("idle")));
    EXPECT_EQ(threads.pending_runs(), 0u);
}

// Primary, primary again within the same second: the first countdown must not go on as if it
// were the second, start the run a second early, or publish its ticks over the second's.
TEST_F(RunControlTest, ACancelledCountdownNeverStartsARunWhenASecondOneBegins) {
    set_recipe_text(kJumpRecipe);
    ASSERT_TRUE(press_primary(*app, false));
    ASSERT_TRUE(press_primary(*app, false));  // countdown 1 queued
    threads.on_sleep = [&](auto) {
        threads.on_sleep = nullptr;
        ASSERT_TRUE(press_primary(*app, false));  // armed
        ASSERT_TRUE(press_primary(*app, false));  // countdown 2 queued
    };
    shell.take_events();
    ASSERT_TRUE(threads.run_next());  // countdown 1: one tick, then it sees it was replaced
    EXPECT_THAT(shell.take_events(), ElementsAre(phase_event("countdown", "Starting in 3"), phase_event("armed"),
                                                 phase_event("countdown", "Starting in 3")));
    EXPECT_EQ(threads.pending_runs(), 0u);
    EXPECT_EQ(threads.sleeps_ms.size(), 1u);
    ASSERT_TRUE(threads.run_next());  // countdown 2 runs its full three seconds
    EXPECT_EQ(threads.sleeps_ms.size(), 4u);
    EXPECT_EQ(threads.pending_runs(), 1u);
}

TEST_F(RunControlTest, ARunThreadThatCannotStartLeavesNoControlSender) {
    set_recipe_text(kJumpRecipe);
    threads.refuse_run = "Resource temporarily unavailable";
    ASSERT_TRUE(press_primary(*app, false));
    ASSERT_TRUE(press_primary(*app, false));
    shell.take_events();
    threads.run_all();
    EXPECT_THAT(shell.take_events(),
                ElementsAre(phase_event("countdown", "Starting in 3"), phase_event("countdown", "Starting in 2"),
                            phase_event("countdown", "Starting in 1"), phase_event("running"), phase_event("armed"),
                            notice_event("Resource temporarily unavailable")));
    {
        std::lock_guard lock(app->run_mutex);
        EXPECT_FALSE(app->run_state.control.has_value());
    }
    EXPECT_TRUE(app->wait_runs_released(std::chrono::milliseconds(0)));
    // The next countdown starts a run: no stale sender makes start_run do nothing.
    threads.refuse_run.reset();
    ASSERT_TRUE(press_primary(*app, false));
    threads.run_all();
    EXPECT_EQ(threads.pending_runs(), 1u);
    EXPECT_EQ(phase(), Phase::running);
}

TEST_F(RunControlTest, StartRunDoesNothingWhileARunLives) {
    set_recipe_text(kJumpRecipe);
    ASSERT_TRUE(start_run(*app));
    shell.take_events();
    ASSERT_TRUE(start_run(*app));
    EXPECT_THAT(shell.take_events(), IsEmpty());
    EXPECT_EQ(threads.pending_runs(), 1u);
}

TEST_F(RunControlTest, StartRunFailures) {
    EXPECT_EQ(start_run(*app), std::unexpected(std::string("Pick a recipe first")));
    EXPECT_THAT(shell.take_events(), IsEmpty());
}

TEST_F(RunControlTest, StartRunClearsALatchedCornerStop) {
    set_recipe_text(kJumpRecipe);
    tap->panic_latch = true;
    ASSERT_TRUE(start_run(*app));
    EXPECT_FALSE(tap->panic_latch);
}

// While a run lives the buttons only send control values; the run reports the phase.
TEST_F(RunControlTest, ButtonsDuringARunSendControlValues) {
    set_recipe_text(kJumpRecipe);
    ControlReceiver receiver;
    {
        auto [s, r] = make_control_channel();
        receiver = std::move(r);
        std::lock_guard lock(app->run_mutex);
        app->run_state.control = s;
        app->run_state.phase = Phase::running;
    }
    ASSERT_TRUE(press_primary(*app, true));
    EXPECT_EQ(call("press_hold").answer(), "ok null");
    press_stop(*app);
    {
        std::lock_guard lock(app->run_mutex);
        app->run_state.phase = Phase::paused;
    }
    // From the page: resume, and 200 ms later bring the target forward when it is not in front.
    desktop->front_pid = 7;
    ASSERT_TRUE(press_primary(*app, true));
    EXPECT_THAT(threads.sleeps_ms, ElementsAre(200, 500));
    EXPECT_EQ(desktop->activations, 1);
    // From the hotkey: resume only.
    desktop->front_pid = 7;
    ASSERT_TRUE(press_primary(*app, false));
    EXPECT_EQ(desktop->activations, 1);
    std::vector<uint8_t> sent;
    while (auto b = receiver.try_recv()) sent.push_back(*b);
    EXPECT_THAT(sent, ElementsAre(0, 0, 2, 1, 1));  // pause, hold, stop, resume, resume
    EXPECT_THAT(shell.take_events(), IsEmpty());
}

TEST_F(RunControlTest, PressHoldAndStopWithoutARunChangeNothing) {
    EXPECT_EQ(call("press_hold").answer(), "ok null");
    EXPECT_EQ(call("press_stop").answer(), "ok null");
    EXPECT_THAT(shell.take_events(), IsEmpty());
    EXPECT_EQ(phase(), Phase::idle);
}

TEST_F(RunControlTest, StopWhileArmedReturnsToIdle) {
    set_recipe_text(kJumpRecipe);
    ASSERT_TRUE(press_primary(*app, false));
    press_stop(*app);
    EXPECT_THAT(shell.take_events(), ElementsAre(phase_event("armed"), phase_event("idle")));
}

TEST_F(RunControlTest, PrimaryWhileRecordingDoesNothing) {
    {
        std::lock_guard lock(app->run_mutex);
        app->run_state.phase = Phase::recording;
    }
    ASSERT_TRUE(press_primary(*app, false));
    EXPECT_THAT(shell.take_events(), IsEmpty());
    EXPECT_EQ(threads.pending_threads(), 0u);
}

TEST_F(RunControlTest, PressFromArmsAtTheIndexEvenWithoutARecipe) {
    EXPECT_EQ(call("press_from", R"({"index": 4})").answer(), "ok null");
    EXPECT_THAT(shell.take_events(), ElementsAre(phase_event("armed")));
    EXPECT_EQ(app->run_state.start_index, 4u);
    // The countdown then ends in armed with the start's failure.
    ASSERT_TRUE(press_primary(*app, false));
    threads.run_all();
    auto events = shell.take_events();
    EXPECT_EQ(events.back(), notice_event("Pick a recipe first"));
    EXPECT_EQ(events[events.size() - 2], phase_event("armed"));
}

TEST_F(RunControlTest, PressFromRejections) {
    desktop->game_pid.reset();
    EXPECT_EQ(call("press_from", R"({"index": 2})").answer(), "err Open Roblox first");
    {
        std::lock_guard lock(app->run_mutex);
        app->run_state.phase = Phase::recording;
    }
    EXPECT_EQ(call("press_from", R"({"index": 2})").answer(), "err Stop the run first");
    for (const char* bad : {R"({"index": -1})", R"({"index": 1.5})"}) {
        EXPECT_EQ(call("press_from", bad).answer().substr(0, 38), "err invalid args `index` for command `") << bad;
    }
    EXPECT_THAT(shell.take_events(), IsEmpty());
}

TEST_F(RunControlTest, TheStartIndexGoesToTheRunAndBackToZero) {
    set_recipe_text(R"({"name":"Two","steps":[{"kind":"wait","ms":10},{"kind":"wait","ms":20}]})");
    ASSERT_TRUE(press_from(*app, 1));
    ASSERT_TRUE(press_primary(*app, false));
    threads.run_all();
    EXPECT_EQ(app->run_state.start_index, 0u);
    shell.take_events();
    ASSERT_TRUE(threads.run_run());
    auto events = shell.take_events();
    EXPECT_NE(std::find(events.begin(), events.end(), R"(run {"event":"step","index":1})"), events.end());
    EXPECT_EQ(std::find(events.begin(), events.end(), R"(run {"event":"step","index":0})"), events.end());
}

// A recipe with a box "hp": marked or not, and with or without a watcher reading it.
std::string watch_recipe(bool marked, bool watcher, bool later_marked = false) {
    std::string boxes = fmt::format(R"({{"name":"hp","x":0,"y":0,"w":0.1,"h":0.1,"while_present":{}}})",
                                    marked ? "true" : "false");
    if (later_marked) boxes += R"(,{"name":"hp","x":0,"y":0,"w":0.2,"h":0.1,"while_present":true})";
    std::string watchers =
        watcher ? R"([{"cond":{"type":"text_contains","region":"hp","text":"low"},"then":{"type":"stop"}}])" : "[]";
    return fmt::format(R"({{"name":"W","regions":[{}],"steps":[],"watchers":{}}})", boxes, watchers);
}

TEST_F(RunControlTest, PressWatchRejections) {
    struct Case {
        std::optional<std::string> recipe;
        std::string region;
        std::string answer;
    };
    const Case cases[] = {
        {std::nullopt, "hp", "err Pick a recipe first"},
        {watch_recipe(false, true), "hp", "err Turn on Keep watching while I play for hp first"},
        {watch_recipe(true, true), "HP", "err Turn on Keep watching while I play for HP first"},
        {watch_recipe(true, false), "hp", "err Add a watcher that looks at hp first"},
    };
    for (const auto& c : cases) {
        make_app("Roblox");
        if (c.recipe) set_recipe_text(*c.recipe);
        EXPECT_EQ(call("press_watch", fmt::format(R"({{"region":"{}"}})", c.region)).answer(), c.answer);
        EXPECT_FALSE(app->run_state.watch.has_value());
        EXPECT_EQ(threads.pending_threads(), 0u);
    }
    EXPECT_THAT(shell.take_events(), IsEmpty());
}

TEST_F(RunControlTest, PressWatchAcceptsALaterMarkedBoxOfTheSameName) {
    set_recipe_text(watch_recipe(false, true, true));
    EXPECT_EQ(call("press_watch", R"({"region":"hp"})").answer(), "ok null");
}

TEST_F(RunControlTest, PressWatchWithoutTheTargetLeavesNoWatchBox) {
    set_recipe_text(watch_recipe(true, true));
    desktop->game_pid.reset();
    EXPECT_EQ(call("press_watch", R"({"region":"hp"})").answer(), "err Open Roblox first");
    EXPECT_FALSE(app->run_state.watch.has_value());
    {
        std::lock_guard lock(app->run_mutex);
        app->run_state.phase = Phase::armed;
    }
    EXPECT_EQ(call("press_watch", R"({"region":"hp"})").answer(), "err Stop the run first");
}

TEST_F(RunControlTest, AWatchRunGoesFromIdleStraightToRunningWithItsMessage) {
    set_recipe_text(watch_recipe(true, true));
    EXPECT_EQ(call("press_watch", R"({"region":"hp"})").answer(), "ok null");
    threads.run_all();
    EXPECT_THAT(shell.take_events(), ElementsAre(phase_event("running", "Watching hp")));
    EXPECT_FALSE(app->run_state.watch.has_value());  // taken by the run
    ASSERT_EQ(threads.pending_runs(), 1u);
}

TEST_F(RunControlTest, AWatchRunThatCannotStartGoesBackToIdleWithTheText) {
    set_recipe_text(watch_recipe(true, true));
    threads.refuse_run = "no threads";
    EXPECT_EQ(call("press_watch", R"({"region":"hp"})").answer(), "ok null");
    threads.run_all();
    EXPECT_THAT(shell.take_events(),
                ElementsAre(phase_event("running", "Watching hp"), phase_event("idle", "no threads")));
    std::lock_guard lock(app->run_mutex);
    EXPECT_FALSE(app->run_state.control.has_value());
    EXPECT_FALSE(app->run_state.watch.has_value());
}

TEST_F(RunControlTest, ActivationPollsUntilTheTargetIsInFront) {
    desktop->front_pid = 7;
    desktop->activation_brings_front = false;
    activate_target_and_wait(*app);
    EXPECT_EQ(threads.sleeps_ms.size(), 41u);  // 40 polls of 50 ms, then 500 ms
    EXPECT_EQ(threads.sleeps_ms.back(), 500);
    EXPECT_FALSE(target_is_frontmost(*app));
    desktop->game_pid.reset();
    desktop->front_pid.reset();
    EXPECT_FALSE(target_is_frontmost(*app));  // neither known: not equal
}

TEST(ReadPipeToEnd, ReadsEverythingAndClosesTheDescriptor) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string big(100000, 'x');
    std::thread writer([&] {
        size_t done = 0;
        while (done < big.size()) done += static_cast<size_t>(::write(fds[1], big.data() + done, big.size() - done));
        ::close(fds[1]);
    });
    EXPECT_EQ(read_pipe_to_end(fds[0]), big);
    writer.join();
    EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);  // closed
}

}  // namespace
}  // namespace vornik::app::testing
