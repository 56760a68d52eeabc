// Waits, reads, branches, variables and loops on the fake host, and whole recipes that use
// them together, compared event by event.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/runner.h"
#include "core/runner_steps.h"
#include "fake_host.h"
#include "steps_fixture.h"

namespace vornik {
namespace {

using namespace steps_testing;
using ::testing::ElementsAre;

const Region kMsg = box("msg", 0.25, 0.25, 0.5, 0.5);

std::vector<std::string> logs(const FakeHost& h) { return lines_with(h, R"("event":"log")"); }
std::vector<std::string> vars(const FakeHost& h) { return lines_with(h, R"("event":"var")"); }
std::vector<std::string> untimed(std::vector<std::string> lines) {
    for (auto& line : lines) line = line.substr(line.find(' ') + 1);
    return lines;
}

// ---- wait_until ------------------------------------------------------------------

struct UntilCase {
    const char* name;
    uint64_t timeout_ms, every_ms;
    std::optional<uint64_t> shown_at_ms;  // when "ready" appears in the box
    bool box_exists;
    uint64_t reads;
    std::vector<std::string> logs;
    uint64_t end_ms;
};

TEST(WaitUntilStep, EvaluatesAtOnceAfterEveryWaitAndOnceMoreAtTheTimeout) {
    const std::vector<UntilCase> cases = {
        {"never true", 1000, 500, std::nullopt, true, 3, {"1000 " + log_json("Timed out", "bad")}, 1000},
        {"polls no faster than 50 ms", 200, 10, std::nullopt, true, 5,
         {"200 " + log_json("Timed out", "bad")}, 200},
        {"timeout 0 looks once", 0, 500, std::nullopt, true, 1, {"0 " + log_json("Timed out", "bad")}, 0},
        {"last wait is shortened to the timeout", 300, 500, std::nullopt, true, 2,
         {"300 " + log_json("Timed out", "bad")}, 300},
        {"true at the last look", 1000, 500, 700, true, 3, {}, 1000},
        {"true at once", 1000, 500, 0, true, 1, {}, 0},
        {"a box nobody has waits out the timeout", 1000, 500, std::nullopt, false, 0,
         {"1000 " + log_json("Timed out", "bad")}, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness t;
        if (c.box_exists) t.recipe.regions = {kMsg};
        t.recipe.steps = {step::WaitUntil{cond::TextContains{"msg", "Ready"}, c.timeout_ms, c.every_ms,
                                          Fail{}}};
        t.host.set_text(kMsg.rect(), "loading");
        if (c.shown_at_ms) {
            t.host.at_ms(*c.shown_at_ms, [](FakeHost& h) { h.set_text(kMsg.rect(), "READY!"); });
        }
        EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
        EXPECT_EQ(t.host.reads, c.reads);
        EXPECT_EQ(logs(t.host), c.logs);
        EXPECT_EQ(lines_with(t.host, R"("state":"stopped")").back(),
                  fmt::format("{} {}", c.end_ms, stopped_json(R"({"type":"ended"})")));
    }
}

TEST(WaitUntilStep, ARetryWaitsTheWholeTimeoutAgain) {
    RunHarness t;
    t.recipe.regions = {kMsg};
    t.recipe.steps = {
        step::WaitUntil{cond::TextContains{"msg", "ready"}, 1000, 500, Fail{1, flow::Stop{"gave up"}}},
        step::Type{"g"}};
    t.host.at_ms(1200, [](FakeHost& h) { h.set_text(kMsg.rect(), "ready"); });
    EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
    EXPECT_THAT(logs(t.host), ElementsAre("1000 " + log_json("Timed out, retry 1", "warn")));
    EXPECT_THAT(actions(t.host), ElementsAre(R"(1500 {"action":"type","text":"g"})"));
}

// ---- read ------------------------------------------------------------------------

struct ReadCase {
    const char* name;
    std::optional<std::vector<TextItem>> items;  // none: the box cannot be read
    bool box_exists;
    std::optional<std::string> var;  // the Var event, or the failure when none
};

TEST(ReadStep, StoresTheNumberOnlyWhenEveryWordIsSure) {
    auto word = [](std::string text, float confidence) {
        return TextItem{std::move(text), 0, 0, 1, 1, confidence};
    };
    const std::vector<ReadCase> cases = {
        {"thousands", std::vector{word("Coins:", 0.9F), word("1,234", 0.8F)}, true,
         R"({"event":"var","name":"gold","value":1234.0})"},
        {"suffix", std::vector{word("12.5K", 0.5F)}, true,
         R"({"event":"var","name":"gold","value":12500.0})"},
        {"one unsure word", std::vector{word("1,234", 0.9F), word("gold", 0.4F)}, true, std::nullopt},
        {"no words", std::vector<TextItem>{}, true, std::nullopt},
        {"no number", std::vector{word("five", 0.9F)}, true, std::nullopt},
        {"unreadable", std::nullopt, true, std::nullopt},
        {"no such box", std::vector{word("7", 0.9F)}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness t;
        if (c.box_exists) t.recipe.regions = {kMsg};
        if (c.items) t.host.texts[FakeHost::key_of(kMsg.rect())] = *c.items;
        t.recipe.steps = {step::Read{"msg", "gold", Fail{}}, step::Type{"z"}};
        // A failed read is the step's failure, never the end of the run.
        EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
        if (c.var) {
            EXPECT_THAT(t.host.untimed(), ::testing::Contains(*c.var));
            EXPECT_THAT(logs(t.host), ElementsAre());
        } else {
            EXPECT_THAT(vars(t.host), ElementsAre());
            EXPECT_THAT(logs(t.host), ElementsAre("0 " + log_json("Couldn’t read that box", "bad")));
        }
        EXPECT_THAT(actions(t.host), ElementsAre(R"(0 {"action":"type","text":"z"})"));
    }
}

TEST(ReadStep, TheNumberReadIsKeptForLaterSteps) {
    RunHarness t;
    t.recipe.regions = {kMsg};
    t.host.set_text(kMsg.rect(), "Gold: 1,234");
    t.recipe.steps = {step::Read{"msg", "gold", Fail{}}, step::Enter{"gold"},
                      step::If{cond::Var{"gold", Cmp::eq, 1234}, flow::Next{}, flow::Stop{"lost"}, Fail{}}};
    EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
    EXPECT_THAT(actions(t.host), ElementsAre(R"(0 {"action":"type","text":"1234"})"));
}

// The steps that look before they act check between steps first: a Stop already waiting
// ends the run before the step reads, branches, loops or stores anything.
TEST(StepChecks, IfSwitchRepeatAndReadCheckBeforeTheyAct) {
    struct Row {
        const char* name;
        Step step;
    };
    const std::vector<Row> cases = {
        {"if", step::If{cond::TextContains{"msg", "x"}, flow::Goto{"L"}, flow::Goto{"L"}, Fail{}}},
        {"switch", step::Switch{"msg", {vornik::Case{"x", flow::Goto{"L"}}}, flow::Goto{"L"}}},
        {"repeat", step::Repeat{"L", std::nullopt}},
        {"read", step::Read{"msg", "gold", Fail{}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness t;
        t.recipe.regions = {kMsg};
        t.host.set_text(kMsg.rect(), "x 5");
        // Sent before the run starts; a set_var step does not look at the channel.
        t.send_at_ms(0, RunControl::stop);
        t.recipe.steps = {step::SetVar{"n", 1}, c.step, step::Type{"z"}, step::Label{"L"}};
        EXPECT_EQ(t.run(), StopReason{stop_reason::User{}});
        EXPECT_EQ(t.host.reads, 0U);
        EXPECT_EQ(steps_run(t.host), (std::vector<uint64_t>{0, 1}));
        EXPECT_THAT(lines_with(t.host, R"("event":"loop")"), ElementsAre());
        EXPECT_THAT(vars(t.host), ElementsAre(R"(0 {"event":"var","name":"n","value":1.0})"));
    }
}

TEST(ReadStep, RetriesAtOnceThenFollowsTheFlow) {
    RunHarness t;
    t.recipe.regions = {kMsg};
    t.host.read_cost = from_ms(30);
    t.recipe.steps = {step::Read{"msg", "gold", Fail{2, flow::Goto{"fallback"}}}, step::Type{"r"},
                      step::Label{"fallback"}, step::Type{"f"}};
    EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
    EXPECT_THAT(logs(t.host), ElementsAre("30 " + log_json("Couldn’t read that box, retry 1", "warn"),
                                          "60 " + log_json("Couldn’t read that box, retry 2", "warn"),
                                          "90 " + log_json("Couldn’t read that box", "bad")));
    EXPECT_THAT(actions(t.host), ElementsAre(R"(90 {"action":"type","text":"f"})"));
}

// ---- failure counts ----------------------------------------------------------------

struct ResetCase {
    const char* name;
    Step step;  // retries 1, then stop "gave up"
    std::string failure;
};

TEST(FailureCounts, ASuccessfulWaitUntilOrReadStartsItsCountAfresh) {
    const Fail once{1, flow::Stop{"gave up"}};
    const std::vector<ResetCase> cases = {
        {"wait_until", step::WaitUntil{cond::TextContains{"msg", "12"}, 0, 500, once}, "Timed out"},
        {"read", step::Read{"msg", "gold", once}, "Couldn’t read that box"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness t;
        t.recipe.regions = {kMsg};
        t.host.read_cost = from_ms(10);
        // Readable for the second try of the first pass only.
        t.host.at_ms(15, [](FakeHost& h) { h.set_text(kMsg.rect(), "12"); });
        t.host.at_ms(25, [](FakeHost& h) { h.texts.clear(); });
        t.recipe.steps = {step::Label{"top"}, c.step, step::Goto{"top"}};
        EXPECT_EQ(t.run(), StopReason{stop_reason::Recipe{"gave up"}});
        // Had the count survived the success, the second pass would give up at its first try.
        EXPECT_THAT(logs(t.host), ElementsAre("10 " + log_json(c.failure + ", retry 1", "warn"),
                                              "30 " + log_json(c.failure + ", retry 1", "warn"),
                                              "40 " + log_json(c.failure, "bad")));
    }
}

// ---- if --------------------------------------------------------------------------

TEST(IfStep, FailuresAddUpAcrossExecutionsDespiteASuccess) {
    RunHarness t;
    t.recipe.regions = {kMsg};
    t.host.read_cost = from_ms(10);
    // Readable only for the second try of the first pass.
    t.host.at_ms(15, [](FakeHost& h) { h.set_text(kMsg.rect(), "Go"); });
    t.host.at_ms(25, [](FakeHost& h) { h.texts.clear(); });
    t.recipe.steps = {
        step::Label{"top"},
        step::If{cond::TextContains{"msg", "go"}, flow::Next{}, flow::Stop{"not shown"},
                 Fail{1, flow::Goto{"rescue"}}},
        step::AddVar{"n", 1},
        step::If{cond::Var{"n", Cmp::lt, 2}, flow::Goto{"top"}, flow::Next{}, Fail{}},
        step::Stop{"went on"},
        step::Label{"rescue"},
        step::Stop{"rescued"}};
    EXPECT_EQ(t.run(), StopReason{stop_reason::Recipe{"rescued"}});
    // The second pass's first failure is already the second one, so it goes straight to rescue.
    EXPECT_THAT(logs(t.host), ElementsAre("10 " + log_json("Couldn’t check that, retry 1", "warn"),
                                          "30 " + log_json("Couldn’t check that", "bad")));
    EXPECT_THAT(steps_run(t.host), ElementsAre(0, 1, 2, 3, 0, 1, 5, 6));
}

// ---- switch ----------------------------------------------------------------------

struct SwitchCase {
    const char* name;
    std::optional<std::string> shown;  // none: the box cannot be read
    std::vector<Case> cases;
    std::string ends_with;
};

TEST(SwitchStep, TheFirstCaseWhoseTextOccursWins) {
    const std::vector<SwitchCase> cases = {
        {"first of two matching", "GOLDEN", {{"Gold", flow::Goto{"A"}}, {"Gol", flow::Goto{"B"}}}, "A"},
        {"order decides", "GOLDEN", {{"Gol", flow::Goto{"B"}}, {"Gold", flow::Goto{"A"}}}, "B"},
        {"full lower-casing", "Level ÉLITE", {{"élite", flow::Goto{"A"}}}, "A"},
        {"no case matches", "Silver", {{"gold", flow::Goto{"A"}}}, "C"},
        {"unreadable matches only the empty text", std::nullopt,
         {{"gold", flow::Goto{"A"}}, {"", flow::Goto{"B"}}}, "B"},
        {"unreadable without an empty case", std::nullopt, {{"gold", flow::Goto{"A"}}}, "C"},
        {"a case may stop", "lost", {{"LOST", flow::Stop{"lost it"}}}, "lost it"},
        {"a case may go on", "next", {{"next", flow::Next{}}}, "fell through"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness t;
        t.recipe.regions = {kMsg};
        if (c.shown) t.host.set_text(kMsg.rect(), *c.shown);
        t.recipe.steps = {step::Switch{"msg", c.cases, flow::Goto{"C"}},
                          step::Stop{"fell through"},
                          step::Label{"A"},
                          step::Stop{"A"},
                          step::Label{"B"},
                          step::Stop{"B"},
                          step::Label{"C"},
                          step::Stop{"C"}};
        EXPECT_EQ(t.run(), StopReason{stop_reason::Recipe{c.ends_with}});
    }
}

// ---- variables, notify, stop --------------------------------------------------------

TEST(VariableSteps, StoreAndAddWithoutCheckingBetweenSteps) {
    RunHarness t;
    t.send_at_ms(0, RunControl::stop);  // waiting from the very start
    t.recipe.steps = {step::AddVar{"coins", 2.5}, step::SetVar{"lives", 3}, step::AddVar{"lives", -1},
                      step::Label{"checks here"}, step::SetVar{"never", 1}};
    EXPECT_EQ(t.run(), StopReason{stop_reason::User{}});
    EXPECT_THAT(t.host.untimed(),
                ElementsAre(R"({"event":"state","state":"running"})", R"({"event":"step","index":0})",
                            R"({"event":"var","name":"coins","value":2.5})",
                            R"({"event":"step","index":1})",
                            R"({"event":"var","name":"lives","value":3.0})",
                            R"({"event":"step","index":2})",
                            R"({"event":"var","name":"lives","value":2.0})",
                            R"({"event":"step","index":3})", "release_all",
                            stopped_json(R"({"type":"user"})"), "remove_control", "idle -", "drop_host"));
}

TEST(NotifyStep, NotifiesThenReportsThenLogs) {
    RunHarness t;
    t.recipe.steps = {step::Notify{"Boss is up"}};
    t.run();
    EXPECT_THAT(t.host.untimed(),
                ElementsAre(R"({"event":"state","state":"running"})", R"({"event":"step","index":0})",
                            "notify Boss is up", R"({"event":"notice","message":"Boss is up"})",
                            log_json("Notified: Boss is up", "normal"), "release_all",
                            stopped_json(R"({"type":"ended"})"), "remove_control", "idle Finished.",
                            "drop_host"));
}

TEST(StopStep, EndsTheRunWithItsMessageOrTheDefaultText) {
    RunHarness with;
    with.recipe.steps = {step::Stop{"All done"}, step::Type{"never"}};
    EXPECT_EQ(with.run(), StopReason{stop_reason::Recipe{"All done"}});
    EXPECT_THAT(lines_with(with.host, "idle"), ElementsAre("0 idle All done"));

    RunHarness without;
    without.recipe.steps = {step::Stop{std::nullopt}, step::Type{"never"}};
    EXPECT_EQ(without.run(), StopReason{stop_reason::Recipe{std::nullopt}});
    EXPECT_THAT(lines_with(without.host, R"("state":"stopped")"),
                ElementsAre("0 " + stopped_json(R"({"type":"recipe","message":null})")));
    EXPECT_THAT(lines_with(without.host, "idle"), ElementsAre("0 idle The recipe stopped."));
    EXPECT_THAT(actions(without.host), ElementsAre());
}

// ---- repeat ------------------------------------------------------------------------

struct RepeatCase {
    const char* name;
    std::optional<uint32_t> times;
    std::optional<uint64_t> max_loops;
    size_t passes;  // how often the repeated stretch ran
    uint64_t loops;
    StopReason reason;
};

TEST(RepeatStep, TimesCountsPassesAndMaxLoopsStopsTheRun) {
    const std::vector<RepeatCase> cases = {
        {"three times", 3, std::nullopt, 3, 3, stop_reason::Ended{}},
        {"once", 1, std::nullopt, 1, 1, stop_reason::Ended{}},
        {"zero times still passes once", 0, std::nullopt, 1, 1, stop_reason::Ended{}},
        {"counted, under the limit", 3, 3, 3, 3, stop_reason::LoopLimit{}},
        {"counted, over the limit", 5, 2, 2, 2, stop_reason::LoopLimit{}},
        {"forever until the limit", std::nullopt, 4, 4, 4, stop_reason::LoopLimit{}},
        {"a limit of 0 stops at the first repeat", std::nullopt, 0, 1, 1, stop_reason::LoopLimit{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness t;
        t.recipe.limits.max_loops = c.max_loops;
        t.recipe.steps = {step::Label{"L"}, step::Type{"x"}, step::Repeat{"L", c.times},
                          step::Type{"z"}};
        EXPECT_EQ(t.run(), c.reason);
        // Untimed: a loop that never waits sleeps one slice now and then.
        std::vector<std::string> typed(c.passes, R"({"action":"type","text":"x"})");
        if (std::holds_alternative<stop_reason::Ended>(c.reason)) {
            typed.push_back(R"({"action":"type","text":"z"})");
        }
        EXPECT_EQ(untimed(actions(t.host)), typed);
        std::vector<std::string> loops;
        for (uint64_t n = 1; n <= c.loops; ++n) {
            loops.push_back(fmt::format(R"({{"event":"loop","count":{}}})", n));
        }
        EXPECT_EQ(untimed(lines_with(t.host, R"("event":"loop")")), loops);
    }
}

TEST(RepeatStep, ACountedRepeatCountsFromZeroEachTimeItIsReached) {
    RunHarness t;
    t.recipe.limits = Limits::defaults();
    t.recipe.steps = {step::Label{"outer"}, step::Label{"inner"}, step::Type{"x"},
                      step::Repeat{"inner", 2}, step::Repeat{"outer", 2}};
    EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
    EXPECT_EQ(actions(t.host).size(), 4U);
    // Every execution of any repeat counts, the ones that fall through included.
    EXPECT_EQ(untimed(lines_with(t.host, R"("event":"loop")")).back(), R"({"event":"loop","count":6})");
    EXPECT_THAT(steps_run(t.host), ElementsAre(0, 1, 2, 3, 1, 2, 3, 4, 0, 1, 2, 3, 1, 2, 3, 4));
}

TEST(RepeatStep, TheLoopLimitEndsTheRunWithItsText) {
    RunHarness t;
    t.recipe.limits = Limits::defaults();  // 500 loops
    t.recipe.steps = {step::Label{"L"}, step::Repeat{"L", std::nullopt}};
    EXPECT_EQ(t.run(), StopReason{stop_reason::LoopLimit{}});
    auto loops = lines_with(t.host, R"("event":"loop")");
    ASSERT_EQ(loops.size(), 500U);
    EXPECT_TRUE(loops.back().ends_with(R"({"event":"loop","count":500})"));
    EXPECT_EQ(t.host.notifications, std::vector<std::string>{"Reached the loop limit."});
    // A loop that never waits still lets time pass, so it cannot starve the machine.
    EXPECT_GT(t.host.sleeps, 0U);
}

// ---- Whole recipes -------------------------------------------------------------------

TEST(WholeRecipe, LabelsLoopsBranchesVariablesAndEnter) {
    RunHarness t;
    t.recipe.limits.max_loops = 10;
    t.recipe.regions = {box("status", 0, 0, 1, 0.1)};
    t.host.set_text(t.recipe.regions[0].rect(), "You WIN!");
    t.recipe.steps = {
        step::SetVar{"tries", 0},                                                           // 0
        step::Label{"again"},                                                               // 1
        step::AddVar{"tries", 1},                                                           // 2
        step::Key{"space", 10},                                                             // 3
        step::If{cond::Var{"tries", Cmp::ge, 3}, flow::Goto{"check"}, flow::Next{}, Fail{}},  // 4
        step::Repeat{"again", std::nullopt},                                                // 5
        step::Label{"check"},                                                               // 6
        step::Switch{"status",
                     {{"lose", flow::Stop{"lost"}}, {"win", flow::Goto{"won"}}},
                     flow::Stop{"unknown"}},                                                // 7
        step::Label{"won"},                                                                 // 8
        step::Enter{"tries", 0, true},                                                      // 9
    };
    EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
    EXPECT_THAT(
        t.host.journal,
        ElementsAre(R"(0 {"event":"state","state":"running"})", R"(0 {"event":"step","index":0})",
                    R"(0 {"event":"var","name":"tries","value":0.0})",
                    R"(0 {"event":"step","index":1})", R"(0 {"event":"step","index":2})",
                    R"(0 {"event":"var","name":"tries","value":1.0})",
                    R"(0 {"event":"step","index":3})", R"(0 {"action":"key_down","key":"space"})",
                    R"(10 {"action":"key_up","key":"space"})", R"(10 {"event":"step","index":4})",
                    R"(10 {"event":"step","index":5})", R"(10 {"event":"loop","count":1})",
                    R"(10 {"event":"step","index":1})", R"(10 {"event":"step","index":2})",
                    R"(10 {"event":"var","name":"tries","value":2.0})",
                    R"(10 {"event":"step","index":3})", R"(10 {"action":"key_down","key":"space"})",
                    R"(20 {"action":"key_up","key":"space"})", R"(20 {"event":"step","index":4})",
                    R"(20 {"event":"step","index":5})", R"(20 {"event":"loop","count":2})",
                    R"(20 {"event":"step","index":1})", R"(20 {"event":"step","index":2})",
                    R"(20 {"event":"var","name":"tries","value":3.0})",
                    R"(20 {"event":"step","index":3})", R"(20 {"action":"key_down","key":"space"})",
                    R"(30 {"action":"key_up","key":"space"})", R"(30 {"event":"step","index":4})",
                    R"(30 {"event":"step","index":6})", R"(30 {"event":"step","index":7})",
                    R"(30 {"event":"step","index":8})", R"(30 {"event":"step","index":9})",
                    R"(30 {"action":"type","text":"3"})",
                    R"(30 {"action":"key_down","key":"return"})",
                    R"(70 {"action":"key_up","key":"return"})", "70 release_all",
                    R"(70 {"event":"state","state":"stopped","reason":{"type":"ended"}})",
                    "70 remove_control", "70 idle Finished.", "70 drop_host"));
}

TEST(WholeRecipe, AWatcherJumpsToRescueStepsAndTheRunGoesOn) {
    RunHarness t;
    const Region popup = box("popup", 0.25, 0.25, 0.5, 0.5);
    t.recipe.regions = {popup};
    t.recipe.watchers = {
        Watcher{cond::TextContains{"popup", "disconnected"}, flow::Goto{"rescue"}, 200, 5000}};
    t.recipe.steps = {
        step::Label{"farm"},                                             // 0
        step::Hold{"w"},                                                 // 1
        step::Wait{300},                                                 // 2
        step::Release{"w"},                                              // 3
        step::Goto{"farm"},                                              // 4
        step::Label{"rescue"},                                           // 5
        step::ClickText{"popup", "Reconnect", Button::left, 1, 1000, Fail{}},  // 6
        step::Goto{"farm"},                                              // 7
    };
    t.host.set_text(popup.rect(), "");
    t.host.at_ms(1000, [&](FakeHost& h) {
        h.texts[FakeHost::key_of(popup.rect())] = {TextItem{"Disconnected", 0, 0, 1, 0.5, 0.9F},
                                                   TextItem{"Reconnect", 0, 0.5, 1, 0.5, 0.9F}};
    });
    t.host.at_ms(1200, [&](FakeHost& h) { h.set_text(popup.rect(), ""); });
    t.send_at_ms(1700, RunControl::stop);
    EXPECT_EQ(t.run(), StopReason{stop_reason::User{}});

    // The watcher fires at its first look after the popup shows; the held key is let go
    // before the rescue steps click the button, and farming starts over.
    auto j = t.host.journal;
    auto from = std::find(j.begin(), j.end(), R"(1000 {"event":"watcher","index":0})");
    ASSERT_NE(from, j.end());
    EXPECT_THAT(std::vector<std::string>(from, from + 10),
                ElementsAre(R"(1000 {"event":"watcher","index":0})",
                            "1000 " + log_json("Watcher fired", "warn"), "1000 release_all",
                            R"(1000 {"event":"step","index":5})", R"(1000 {"event":"step","index":6})",
                            "1000 " + log_json("Clicked “Reconnect”", "normal"),
                            R"(1000 {"action":"move_to","x":0.5,"y":0.625})",
                            R"(1050 {"action":"button_down","button":0})",
                            R"(1090 {"action":"button_up","button":0})",
                            R"(1130 {"event":"step","index":7})"));
    EXPECT_THAT(lines_with(t.host, R"("event":"watcher")"), ElementsAre(from[0]));
    EXPECT_THAT(actions(t.host),
                ElementsAre(R"(0 {"action":"key_down","key":"w"})", R"(300 {"action":"key_up","key":"w"})",
                            R"(300 {"action":"key_down","key":"w"})", R"(600 {"action":"key_up","key":"w"})",
                            R"(600 {"action":"key_down","key":"w"})", R"(900 {"action":"key_up","key":"w"})",
                            R"(900 {"action":"key_down","key":"w"})",
                            R"(1000 {"action":"move_to","x":0.5,"y":0.625})",
                            R"(1050 {"action":"button_down","button":0})",
                            R"(1090 {"action":"button_up","button":0})",
                            R"(1130 {"action":"key_down","key":"w"})",
                            R"(1430 {"action":"key_up","key":"w"})",
                            R"(1430 {"action":"key_down","key":"w"})"));
}

}  // namespace
}  // namespace vornik
