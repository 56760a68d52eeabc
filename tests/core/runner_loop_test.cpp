// The run thread: the step loop, its end in order, and recipes that never wait.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>

#include "core/runner.h"
#include "fake_host.h"

namespace vornik {
namespace {

using namespace fakes::names;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(RunLoop, KeyStepThenTheEndInOrder) {
    RunHarness t;
    t.recipe.steps = {step::Key{"w", 80}};
    StopReason reason = t.run();
    EXPECT_EQ(reason, StopReason{stop_reason::Ended{}});
    EXPECT_THAT(t.host.journal,
                ElementsAre(R"(0 {"event":"state","state":"running"})",
                            R"(0 {"event":"step","index":0})",
                            R"(0 {"action":"key_down","key":"w"})",
                            R"(80 {"action":"key_up","key":"w"})", "80 release_all",
                            R"(80 {"event":"state","state":"stopped","reason":{"type":"ended"}})",
                            "80 remove_control", "80 idle Finished.", "80 drop_host"));
}

struct EndCase {
    const char* name;
    std::vector<Step> steps;
    StopReason reason;
    std::vector<std::string> hooks;  // after the Stopped event, before the host is dropped
};

class RunEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(RunEnd, ReportsTellsAndReturnsToIdleInOrder) {
    RunHarness t;
    t.recipe.steps = GetParam().steps;
    t.host.unknown_keys = {"hyper"};
    EXPECT_EQ(t.run(), GetParam().reason);
    std::vector<std::string> tail(t.host.journal.end() - static_cast<long>(GetParam().hooks.size()) - 2,
                                  t.host.journal.end());
    std::vector<std::string> want = {L::at(0, L::stopped(GetParam().reason))};
    for (const auto& h : GetParam().hooks) want.push_back(L::at(0, h));
    want.push_back(L::at(0, "drop_host"));
    EXPECT_THAT(tail, ElementsAreArray(want));
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, RunEnd,
    ::testing::Values(
        EndCase{"ended", {step::Label{"a"}}, stop_reason::Ended{}, {"remove_control", "idle Finished."}},
        EndCase{"stop_step_with_message",
                {step::Stop{"Out of potions"}},
                stop_reason::Recipe{"Out of potions"},
                {"notify Out of potions", "remove_control", "idle Out of potions"}},
        EndCase{"stop_step_without_message",
                {step::Stop{}},
                stop_reason::Recipe{},
                {"notify The recipe stopped.", "remove_control", "idle The recipe stopped."}},
        EndCase{"goto_missing_label",
                {step::Goto{"nowhere"}},
                stop_reason::Recipe{"No label nowhere"},
                {"notify No label nowhere", "remove_control", "idle No label nowhere"}},
        EndCase{"input_refused",
                {step::Hold{"Hyper"}},
                stop_reason::Recipe{"Unknown key “hyper”"},
                {"notify Unknown key “hyper”", "remove_control", "idle Unknown key “hyper”"}}),
    [](const ::testing::TestParamInfo<EndCase>& p) { return std::string(p.param.name); });

TEST(RunLoop, RefusedKeyIsNotHeld) {
    RunHarness t;
    t.host.unknown_keys = {"hyper"};
    t.recipe.steps = {step::Hold{"Hyper"}};
    t.run();
    EXPECT_TRUE(t.host.inputs.empty());
}

TEST(RunLoop, InvalidRecipeNeverRunsAndTellsEveryProblem) {
    RunHarness t;
    t.recipe.steps = {step::Hold{"w"}};
    t.extra.problems = [](const Recipe&) {
        return std::vector<std::string>{"Step 1 goes to “x”, which doesn’t exist",
                                        "Box “B” is off the window"};
    };
    StopReason reason = t.run();
    EXPECT_THAT(t.host.journal,
                ElementsAre(L::at(0, L::stopped(reason)),
                            "0 notify Step 1 goes to “x”, which doesn’t exist. Box “B” is off the "
                            "window",
                            "0 remove_control",
                            "0 idle Step 1 goes to “x”, which doesn’t exist. Box “B” is off the "
                            "window",
                            "0 drop_host"));
    EXPECT_EQ(stop_reason_json(reason),
              R"({"type":"invalid","errors":["Step 1 goes to “x”, which doesn’t exist",)"
              R"("Box “B” is off the window"]})");
}

TEST(RunLoop, ValidatesWithTheRecipeRulesByDefault) {
    RunHarness t;
    t.recipe.steps = {step::Goto{"nowhere"}};
    t.extra.problems = nullptr;
    StopReason reason = t.run();
    ASSERT_TRUE(std::holds_alternative<stop_reason::Invalid>(reason));
    EXPECT_FALSE(std::get<stop_reason::Invalid>(reason).errors.empty());
    EXPECT_TRUE(t.host.untimed().front().starts_with(R"({"event":"state","state":"stopped")"));
}

TEST(RunLoop, StartIndexAtOrPastTheEndFinishesAtOnce) {
    RunHarness t;
    t.recipe.steps = {step::Hold{"w"}};
    EXPECT_EQ(t.run(5), StopReason{stop_reason::Ended{}});
    EXPECT_THAT(t.host.untimed(),
                ElementsAre(L::running(), "release_all", L::stopped(stop_reason::Ended{}),
                            "remove_control", "idle Finished.", "drop_host"));
}

TEST(RunLoop, StartIndexSkipsTheStepsBeforeIt) {
    RunHarness t;
    t.recipe.steps = {step::Hold{"a"}, step::Hold{"b"}};
    t.run(1);
    EXPECT_THAT(t.host.inputs, ElementsAre(InputAction{input::KeyDown{"b"}}));
}

TEST(RunLoop, TargetClosedStopsAtTheNextCheckWithTheTargetsName) {
    RunHarness t;
    t.recipe.steps = {step::Wait{5000}};
    t.host.at_ms(1234, [](FakeHost& h) { h.open = false; });
    EXPECT_EQ(t.run(), StopReason{stop_reason::GameClosed{}});
    EXPECT_EQ(t.host.journal.at(3), L::at(1240, L::stopped(stop_reason::GameClosed{})));
    EXPECT_EQ(t.host.notifications,
              std::vector<std::string>{"Roblox closed. Nothing was sent after that."});
}

TEST(RunLoop, NotifyHookReplacesTheHostsNotification) {
    RunHarness t;
    t.recipe.steps = {step::Stop{"Done here"}};
    std::vector<std::string> told;
    t.extra.notify = [&](const std::string& text) { told.push_back(text); };
    t.run();
    EXPECT_EQ(told, std::vector<std::string>{"Done here"});
    EXPECT_TRUE(t.host.notifications.empty());
}

// ---- a recipe that never waits ---------------------------------------------------

TEST(NeverWaiting, LabelAndGotoYieldsSoStopIsPromptAndTheSinkIsNotFlooded) {
    RunHarness t;
    t.recipe.steps = {step::Label{"a"}, step::Goto{"a"}};
    t.send_at_ms(1000, RunControl::stop);
    EXPECT_EQ(t.run(), StopReason{stop_reason::User{}});
    EXPECT_EQ(t.host.now, from_ms(1000));
    // Every kBusyStepLimit steps the thread sleeps one wait slice.
    size_t step_events = 0;
    for (const auto& l : t.host.journal) step_events += l.find(R"("event":"step")") != std::string::npos;
    const size_t per_second = kBusyStepLimit * (1000 / to_ms(kWaitSlice));
    EXPECT_GE(step_events, per_second);
    EXPECT_LE(step_events, per_second + kBusyStepLimit);
    EXPECT_EQ(t.host.slept, from_ms(1000));
}

TEST(NeverWaiting, PauseAndResumeStillWork) {
    RunHarness t;
    t.recipe.steps = {step::Label{"a"}, step::Hold{"w"}, step::Release{"w"}, step::Goto{"a"}};
    t.send_at_ms(500, RunControl::pause);
    t.send_at_ms(600, RunControl::resume);
    t.send_at_ms(5000, RunControl::stop);
    EXPECT_EQ(t.run(), StopReason{stop_reason::User{}});
    auto lines = t.host.untimed();
    EXPECT_NE(std::find(lines.begin(), lines.end(), L::paused(PauseReason::manual, true)),
              lines.end());
    EXPECT_EQ(t.host.journal.at(t.host.journal.size() - 4).substr(0, 5), "5000 ");
}

// ---- the thread ----------------------------------------------------------------

TEST(RunThread, IsNamedVornikRun) {
    FakeHost host;
    auto [tx, rx] = make_control_channel();
    Recipe recipe;
    recipe.steps = {step::Label{"a"}};
    std::string name;
    RunHooks hooks;
    hooks.make_host = [&] {
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name = buf;
        return std::make_unique<fakes::HostHandle>(host);
    };
    std::thread th = start_run_thread(RunRequest{recipe, std::move(rx), "Roblox", {}, 0}, hooks);
    th.join();
    EXPECT_EQ(name, "vornik-run");
    EXPECT_EQ(host.journal.back(), "0 drop_host");
}

TEST(ControlChannel, DeliversOldestFirstAndNeverBlocks) {
    auto [tx, rx] = make_control_channel();
    for (int i = 0; i < 10000; ++i) tx.send(RunControl::pause);
    tx.send(RunControl::stop);
    int pauses = 0;
    std::optional<uint8_t> b;
    while ((b = rx.try_recv()) && *b == 0) ++pauses;
    EXPECT_EQ(pauses, 10000);
    EXPECT_EQ(b, uint8_t{2});
    EXPECT_EQ(rx.try_recv(), std::nullopt);
    ControlReceiver unused;
    EXPECT_EQ(unused.try_recv(), std::nullopt);
}

TEST(ForCheck, RunnerWithoutARunHasNoVariablesAndNothingToStopIt) {
    FakeHost host;
    Recipe recipe;
    Runner r = Runner::for_check(host, recipe);
    EXPECT_TRUE(r.vars.empty());
    EXPECT_FALSE(r.in_watcher);
    EXPECT_EQ(check_between_steps(r), continue_next());
}

}  // namespace
}  // namespace vornik
