// Run events reach the pages as "run", after the phase a running or paused state gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/run_control.h"
#include "app/run_forwarding.h"
#include "app_fixture.h"

namespace vornik::app::testing {
namespace {

using ::testing::ElementsAre;

using ForwardingTest = AppTest;

struct PauseCase {
    std::optional<PauseReason> waiting;
    bool resuming;
    PauseReason reason;
    const char* message;
};

TEST_F(ForwardingTest, EveryPauseTextAndItsAutoFlag) {
    using enum PauseReason;
    const PauseCase cases[] = {
        {focus, false, manual, "Resuming once Roblox is in front."},
        {focus, true, hands, "Resuming once Roblox is in front."},
        {hands, false, manual, "Take your hands off to resume."},
        {hands, true, focus, "Take your hands off to resume."},
        {manual, false, manual, "Resuming shortly."},
        {window_changed, false, stalled, "Resuming shortly."},
        {stalled, true, window_changed, "Resuming shortly."},
        {std::nullopt, true, focus, "Resuming in 3 s. Keep your hands off."},
        {std::nullopt, true, manual, "Resuming in 3 s. Keep your hands off."},
        {std::nullopt, false, manual, "Paused by you."},
        {std::nullopt, false, focus, "Roblox lost focus. All keys released."},
        {std::nullopt, false, hands, "You touched the mouse or keyboard. All keys released."},
        {std::nullopt, false, window_changed, "The Roblox window moved. All keys released."},
        {std::nullopt, false, stalled, "Nothing changed on screen for a long time."},
    };
    RunSinkContext ctx{app.get(), "Roblox", std::nullopt};
    for (const auto& c : cases) {
        run_status::Paused paused{c.reason, c.resuming, c.waiting};
        forward_run_event(ctx, run_event::State{paused});
        bool auto_resume = c.reason == focus || c.reason == hands || c.reason == window_changed;
        auto events = shell.take_events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], phase_event("paused", c.message, auto_resume)) << c.message;
        EXPECT_EQ(events[1], "run " + run_event_json(run_event::State{paused}));
        EXPECT_EQ(phase(), Phase::paused);
        EXPECT_TRUE(tap->corner_panic_on);  // armed while paused too
    }
}

TEST_F(ForwardingTest, RunningCarriesTheWatchMessageAndStoppedChangesNoPhase) {
    RunSinkContext watch{app.get(), "Roblox", "Watching hp"};
    forward_run_event(watch, run_event::State{run_status::Running{}});
    forward_run_event(watch, run_event::State{run_status::Stopped{stop_reason::User{}}});
    forward_run_event(watch, run_event::Step{3});
    forward_run_event(watch, run_event::Notice{"Low health"});
    EXPECT_THAT(shell.take_events(),
                ElementsAre(phase_event("running", "Watching hp"), R"(run {"event":"state","state":"running"})",
                            R"(run {"event":"state","state":"stopped","reason":{"type":"user"}})",
                            R"(run {"event":"step","index":3})", R"(run {"event":"notice","message":"Low health"})"));
    EXPECT_EQ(phase(), Phase::running);
}

// A run that pauses because the target lost focus, then resumes: every page sees the pause,
// the countdown to resume and the running phase again, each phase before its "run" event.
TEST_F(ForwardingTest, ARealRunPausedByFocusLossAndResumed) {
    set_recipe_text(R"({"name":"Wait","steps":[{"kind":"wait","ms":2000}]})");
    desktop->host_factory = [](std::vector<std::string>) {
        auto host = std::make_unique<fakes::FakeHost>();
        host->at_ms(500, [](fakes::FakeHost& h) { h.focused = false; });
        host->at_ms(1000, [](fakes::FakeHost& h) { h.focused = true; });
        return host;
    };
    ASSERT_TRUE(start_run(*app));
    shell.take_events();
    ASSERT_TRUE(threads.run_run());
    std::vector<std::string> phases;
    for (const auto& e : shell.take_events())
        if (e.starts_with("phase ")) phases.push_back(e);
    EXPECT_THAT(phases, ElementsAre(phase_event("running"), phase_event("paused", "Roblox lost focus. All keys released.", true),
                                    phase_event("paused", "Resuming in 3 s. Keep your hands off.", true),
                                    phase_event("running"), phase_event("idle", "Finished.")));
}

}  // namespace
}  // namespace vornik::app::testing
