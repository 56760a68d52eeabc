// Watching while the user plays, on the fake host: which boxes may be watched, which
// watchers run, which guards hold, and how far a watcher's section of steps goes.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/runner.h"
#include "core/watch_mode.h"
#include "fake_host.h"
#include "steps_fixture.h"

namespace vornik {
namespace {

using namespace steps_testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const Region kHp = box("hp", 0, 0, 0.2, 0.1, true);

Watcher watch_hp(std::string text, Flow then, uint64_t every_ms = 100,
                 uint64_t cooldown_ms = 100000) {
    return Watcher{cond::TextContains{"hp", std::move(text)}, std::move(then), every_ms, cooldown_ms};
}

// A watch run of the box "hp" that the user stops at `stop_ms`.
struct WatchRun : RunHarness {
    explicit WatchRun(uint64_t stop_ms = 5000) {
        watch_box = "hp";  // run_thread hands over to watch mode itself
        recipe.regions = {kHp};
        send_at_ms(stop_ms, RunControl::stop);
    }
};

// ---- Which boxes may be watched ----------------------------------------------------------

struct ProblemCase {
    const char* name;
    std::vector<Region> boxes;
    std::vector<Watcher> watchers;
    std::optional<std::string> problem;
};

TEST(WatchProblem, TheBoxMustExistBeMarkedAndBeLookedAt) {
    const Cond on_hp = cond::TextContains{"hp", "low"};
    const Cond deep_on_hp = cond::Not{Cond{cond::Not{Cond{cond::Number{"hp", Cmp::lt, 10}}}}};
    const std::vector<ProblemCase> cases = {
        {"watchable", {kHp}, {Watcher{on_hp, flow::Next{}}}, std::nullopt},
        {"looked at through nots", {kHp}, {Watcher{deep_on_hp, flow::Next{}}}, std::nullopt},
        {"colour and picture conditions look too", {kHp},
         {Watcher{cond::Color{"hp", {1, 2, 3}, 24}, flow::Next{}}}, std::nullopt},
        {"no such box", {box("mana", 0, 0, 1, 1, true)}, {Watcher{on_hp, flow::Next{}}},
         "There's no box called hp"},
        {"names are exact", {box("HP", 0, 0, 1, 1, true)}, {Watcher{on_hp, flow::Next{}}},
         "There's no box called hp"},
        {"not marked", {box("hp", 0, 0, 1, 1, false)}, {Watcher{on_hp, flow::Next{}}},
         "hp isn't set to keep watching while you play"},
        {"the first box of that name decides", {box("hp", 0, 0, 1, 1, false), kHp},
         {Watcher{on_hp, flow::Next{}}}, "hp isn't set to keep watching while you play"},
        {"no watcher at all", {kHp}, {}, "No watcher looks at hp"},
        // With more than one problem, the first in this order is the one named.
        {"no such box and no watcher", {box("mana", 0, 0, 1, 1, false)}, {},
         "There's no box called hp"},
        {"not marked and no watcher", {box("hp", 0, 0, 1, 1, false)}, {},
         "hp isn't set to keep watching while you play"},
        {"watchers of other things", {kHp, box("mana", 0, 0, 1, 1, true)},
         {Watcher{cond::TextContains{"mana", "low"}, flow::Next{}},
          Watcher{cond::Var{"hp", Cmp::lt, 1}, flow::Next{}}},
         "No watcher looks at hp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recipe recipe;
        recipe.regions = c.boxes;
        recipe.watchers = c.watchers;
        EXPECT_EQ(watch_problem(recipe, "hp"), c.problem);
    }
}

TEST(WatchRunStart, AProblemEndsTheRunAsInvalidBeforeAnythingRuns) {
    WatchRun t;
    t.recipe.regions = {box("hp", 0, 0, 1, 1, false)};
    t.recipe.watchers = {watch_hp("low", flow::Goto{"A"})};
    t.recipe.steps = {step::Label{"A"}, step::Type{"x"}};
    t.extra.problems = [](const Recipe&) { return std::vector<std::string>{"Step 9: first"}; };
    StopReason reason = t.run();
    const StopReason invalid = stop_reason::Invalid{
        {"Step 9: first", "hp isn't set to keep watching while you play"}};
    EXPECT_EQ(reason, invalid);
    EXPECT_THAT(t.host.untimed(),
                ElementsAre(stopped_json(R"({"type":"invalid","errors":["Step 9: first",)"
                                         R"("hp isn't set to keep watching while you play"]})"),
                            "notify Step 9: first. hp isn't set to keep watching while you play",
                            "remove_control",
                            "idle Step 9: first. hp isn't set to keep watching while you play",
                            "drop_host"));
}

// ---- Watching ------------------------------------------------------------------------------

TEST(Watching, AWatcherThatGoesOnOnlyReportsAndItsCooldownKeepsItQuiet) {
    WatchRun t(1500);
    t.recipe.watchers = {watch_hp("low", flow::Next{}, 100, 1000)};
    t.recipe.steps = {step::Type{"never"}};
    t.host.set_text(kHp.rect(), "HP LOW");
    EXPECT_EQ(t.run(), StopReason{stop_reason::User{}});
    // The first look registers the box with the live watcher and cannot check yet.
    EXPECT_THAT(t.host.journal,
                ElementsAre(R"(0 {"event":"state","state":"running"})",
                            "0 " + log_json("Watching hp while you play", "normal"),
                            R"(100 {"event":"watcher","index":0})",
                            "100 " + log_json("Watcher fired", "warn"), "100 release_all",
                            R"(1100 {"event":"watcher","index":0})",
                            "1100 " + log_json("Watcher fired", "warn"), "1100 release_all",
                            "1500 " + stopped_json(R"({"type":"user"})"), "1500 remove_control",
                            "1500 idle -", "1500 drop_host"));
}

TEST(Watching, TheUsersHandsDoNotPauseButLosingFocusDoes) {
    WatchRun t(6000);
    t.recipe.watchers = {watch_hp("low", flow::Goto{"A"})};
    t.recipe.steps = {step::Label{"A"}, step::Type{"x"}};
    t.host.user_busy_until(from_ms(5500));  // playing all along
    t.host.at_ms(1000, [](FakeHost& h) { h.focused = false; });
    t.host.at_ms(2000, [](FakeHost& h) { h.focused = true; });
    EXPECT_EQ(t.run(), StopReason{stop_reason::User{}});
    EXPECT_THAT(lines_with(t.host, R"("event":"state")"),
                ElementsAre(R"(0 {"event":"state","state":"running"})",
                            R"(1000 {"event":"state","state":"paused","reason":"focus","resuming":false,"waiting":null})",
                            R"(2000 {"event":"state","state":"paused","reason":"focus","resuming":true,"waiting":null})",
                            R"(5000 {"event":"state","state":"running"})",
                            "6000 " + stopped_json(R"({"type":"user"})")));
    EXPECT_THAT(actions(t.host), IsEmpty());
}

TEST(Watching, OnlyWatchersOfTheBoxRunAndTheStallGuardIsOff) {
    WatchRun t(30000);
    t.recipe.limits.stall_s = 0;
    t.host.fingerprint = 42;  // a screen that never changes
    t.recipe.regions = {kHp, box("mana", 0.5, 0.5, 0.1, 0.1, true)};
    t.host.set_text(t.recipe.regions[1].rect(), "anything");
    t.recipe.watchers = {
        Watcher{cond::Var{"never set", Cmp::eq, 0}, flow::Goto{"A"}, 100, 0},  // would hold
        Watcher{cond::TextContains{"mana", ""}, flow::Goto{"A"}, 100, 0},     // would hold
        watch_hp("low", flow::Goto{"A"}),
    };
    t.recipe.steps = {step::Label{"A"}, step::Type{"x"}};
    t.host.set_text(kHp.rect(), "full");
    EXPECT_EQ(t.run(), StopReason{stop_reason::User{}});
    EXPECT_THAT(lines_with(t.host, R"("event":"watcher")"), IsEmpty());
    EXPECT_THAT(lines_with(t.host, R"("state":"paused")"), IsEmpty());
    EXPECT_THAT(t.host.notifications, IsEmpty());
    EXPECT_THAT(actions(t.host), IsEmpty());
}

// ---- Sections ------------------------------------------------------------------------------

struct SectionCase {
    const char* name;
    std::vector<Step> steps;
    Flow then;  // of the watcher that fires at 100 ms
    std::optional<uint64_t> max_loops;
    std::vector<uint64_t> ran;
    StopReason reason;
};

TEST(Sections, RunFromTheLabelToTheNextLabelAndNeverJump) {
    const std::vector<SectionCase> cases = {
        {"ends before the next label",
         {step::Label{"A"}, step::Type{"a"}, step::Label{"B"}, step::Type{"b"}}, flow::Goto{"A"},
         std::nullopt, {0, 1}, stop_reason::User{}},
        {"starts at its label, wherever it is",
         {step::Type{"z"}, step::Label{"B"}, step::Label{"A"}, step::Type{"a"}}, flow::Goto{"A"},
         std::nullopt, {2, 3}, stop_reason::User{}},
        {"runs to the end of the recipe",
         {step::Label{"A"}, step::Type{"a"}, step::Type{"b"}}, flow::Goto{"A"}, std::nullopt,
         {0, 1, 2}, stop_reason::User{}},
        {"a goto ends it without jumping",
         {step::Label{"A"}, step::Goto{"B"}, step::Type{"x"}, step::Label{"B"}, step::Type{"b"}},
         flow::Goto{"A"}, std::nullopt, {0, 1}, stop_reason::User{}},
        {"a branch that jumps ends it",
         {step::Label{"A"}, step::If{cond::Var{"n", Cmp::eq, 0}, flow::Goto{"A"}, flow::Next{}, Fail{}},
          step::Type{"x"}},
         flow::Goto{"A"}, std::nullopt, {0, 1}, stop_reason::User{}},
        {"a counted repeat ends it after counting",
         {step::Label{"A"}, step::Type{"a"}, step::Repeat{"A", 3}, step::Type{"c"}}, flow::Goto{"A"},
         std::nullopt, {0, 1, 2}, stop_reason::User{}},
        {"the loop limit still applies",
         {step::Label{"A"}, step::Repeat{"A", std::nullopt}, step::Type{"x"}}, flow::Goto{"A"}, 1,
         {0, 1}, stop_reason::LoopLimit{}},
        {"a stop step ends the run",
         {step::Label{"A"}, step::Stop{"done"}, step::Type{"x"}}, flow::Goto{"A"}, std::nullopt,
         {0, 1}, stop_reason::Recipe{"done"}},
        {"a missing label ends the run",
         {step::Label{"A"}, step::Type{"x"}}, flow::Goto{"Nope"}, std::nullopt, {},
         stop_reason::Recipe{"No label Nope"}},
        {"a stop flow ends the run",
         {step::Label{"A"}, step::Type{"x"}}, flow::Stop{"seen"}, std::nullopt, {},
         stop_reason::Recipe{"seen"}},
        {"next goes back to watching",
         {step::Label{"A"}, step::Type{"x"}}, flow::Next{}, std::nullopt, {}, stop_reason::User{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WatchRun t;
        t.recipe.limits.max_loops = c.max_loops;
        t.recipe.watchers = {watch_hp("low", c.then)};
        t.recipe.steps = c.steps;
        t.host.set_text(kHp.rect(), "low");
        EXPECT_EQ(t.run(), c.reason);
        EXPECT_EQ(steps_run(t.host), c.ran);
        // A repeat in a section still counts its loop, jump or not.
        const bool repeats = std::ranges::any_of(c.ran, [&](uint64_t k) {
            return std::holds_alternative<step::Repeat>(c.steps[k].v);
        });
        EXPECT_EQ(lines_with(t.host, R"("event":"loop")"),
                  repeats ? std::vector<std::string>{R"(100 {"event":"loop","count":1})"}
                          : std::vector<std::string>{});
        EXPECT_EQ(lines_with(t.host, R"("event":"watcher")"),
                  std::vector<std::string>{R"(100 {"event":"watcher","index":0})"});
    }
}

TEST(Sections, AWatcherFiringDuringASectionStartsItsOwnSectionAtOnce) {
    WatchRun t(1000);
    t.recipe.watchers = {watch_hp("low", flow::Goto{"A"}), watch_hp("boss", flow::Goto{"B"})};
    t.recipe.steps = {step::Label{"A"},       step::Hold{"w"},     step::Wait{1000},
                      step::Type{"a done"},   step::Label{"B"},    step::Type{"b"}};
    t.host.set_text(kHp.rect(), "low");
    t.host.at_ms(500, [](FakeHost& h) { h.set_text(kHp.rect(), "low boss"); });
    EXPECT_EQ(t.run(), StopReason{stop_reason::User{}});
    EXPECT_THAT(steps_run(t.host), ElementsAre(0, 1, 2, 4, 5));
    // The held key goes before section B starts; each section's end lets go of everything.
    EXPECT_THAT(t.host.journal,
                ElementsAre(R"(0 {"event":"state","state":"running"})",
                            "0 " + log_json("Watching hp while you play", "normal"),
                            R"(100 {"event":"watcher","index":0})",
                            "100 " + log_json("Watcher fired", "warn"), "100 release_all",
                            R"(100 {"event":"step","index":0})", R"(100 {"event":"step","index":1})",
                            R"(100 {"action":"key_down","key":"w"})",
                            R"(100 {"event":"step","index":2})",
                            R"(500 {"event":"watcher","index":1})",
                            "500 " + log_json("Watcher fired", "warn"), "500 release_all",
                            R"(500 {"event":"step","index":4})", R"(500 {"event":"step","index":5})",
                            R"(500 {"action":"type","text":"b"})", "500 release_all",
                            "1000 " + stopped_json(R"({"type":"user"})"), "1000 remove_control",
                            "1000 idle -", "1000 drop_host"));
}

struct SectionEndCase {
    const char* name;
    std::vector<Step> after_hold;  // what follows the hold step in section A
    StopReason reason;
};

TEST(Sections, WhatASectionPressedIsLetGoHoweverItEnds) {
    const std::vector<SectionEndCase> cases = {
        {"at the next label", {step::Label{"B"}, step::Type{"b"}}, stop_reason::User{}},
        {"at the end of the recipe", {}, stop_reason::User{}},
        {"at a goto", {step::Goto{"B"}, step::Label{"B"}}, stop_reason::User{}},
        {"at a stop step", {step::Stop{"done"}}, stop_reason::Recipe{"done"}},
        {"at a branch that stops",
         {step::If{cond::Var{"n", Cmp::eq, 0}, flow::Stop{"done"}, flow::Next{}, Fail{}}},
         stop_reason::Recipe{"done"}},
        {"at a step that stops the run", {step::Key{"bogus", 80}},
         stop_reason::Recipe{"Unknown key “bogus”"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WatchRun t(1000);
        t.host.unknown_keys = {"bogus"};
        t.recipe.watchers = {watch_hp("low", flow::Goto{"A"})};
        t.recipe.steps = {step::Label{"A"}, step::Hold{"w"}};
        t.recipe.steps.insert(t.recipe.steps.end(), c.after_hold.begin(), c.after_hold.end());
        t.host.set_text(kHp.rect(), "low");
        EXPECT_EQ(t.run(), c.reason);
        // The key goes up as the section ends, before watching resumes or the run stops.
        std::vector<std::string> rest;
        const auto& j = t.host.journal;
        auto down = std::find(j.begin(), j.end(), R"(100 {"action":"key_down","key":"w"})");
        ASSERT_NE(down, j.end());
        std::copy_if(down + 1, j.end(), std::back_inserter(rest),
                     [](const std::string& line) { return !line.contains(R"("event":"step")"); });
        ASSERT_FALSE(rest.empty());
        EXPECT_EQ(rest.front(), "100 release_all");
    }
}

TEST(Sections, AFailingStepInASectionFollowsItsOnFailFlowAsASectionEnd) {
    WatchRun t(3000);
    t.recipe.watchers = {watch_hp("low", flow::Goto{"heal"}, 100, 1000)};
    t.recipe.steps = {step::Label{"heal"},
                      step::ClickText{"hp", "Potion", Button::left, 1, 0, Fail{1, flow::Goto{"heal"}}},
                      step::Type{"healed"}};
    t.host.set_text(kHp.rect(), "low");
    EXPECT_EQ(t.run(), StopReason{stop_reason::User{}});
    // The goto of on_fail ends the section; the watcher's cooldown brings it back.
    EXPECT_THAT(lines_with(t.host, R"("event":"log")"),
                ElementsAre("0 " + log_json("Watching hp while you play", "normal"),
                            "100 " + log_json("Watcher fired", "warn"),
                            "100 " + log_json("Couldn’t find “Potion”, retry 1", "warn"),
                            "100 " + log_json("Couldn’t find “Potion”", "bad"),
                            "1100 " + log_json("Watcher fired", "warn"),
                            "1100 " + log_json("Couldn’t find “Potion”, retry 1", "warn"),
                            "1100 " + log_json("Couldn’t find “Potion”", "bad"),
                            "2100 " + log_json("Watcher fired", "warn"),
                            "2100 " + log_json("Couldn’t find “Potion”, retry 1", "warn"),
                            "2100 " + log_json("Couldn’t find “Potion”", "bad")));
    EXPECT_THAT(actions(t.host), IsEmpty());
}

}  // namespace
}  // namespace vornik
