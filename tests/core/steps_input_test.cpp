// Input steps on the fake host, in virtual time: what is sent, when, and what stays held.
#include <cstdint>
#include <limits>
#include <map>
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
using ::testing::ElementsAreArray;


std::string last_line(const FakeHost& h) {
    auto stopped = lines_with(h, R"("state":"stopped")");
    return stopped.empty() ? std::string() : stopped.back();
}

// ---- Simple input steps ------------------------------------------------------

struct InputCase {
    const char* name;
    Step step;
    std::vector<std::string> sent;
};

TEST(InputSteps, EachKindSendsItsInputsWithItsTimings) {
    const std::vector<InputCase> cases = {
        {"key held 0 ms", step::Key{"Shift", 0},
         {R"(0 {"action":"key_down","key":"Shift"})", R"(0 {"action":"key_up","key":"Shift"})"}},
        {"key held 250 ms", step::Key{"q", 250},
         {R"(0 {"action":"key_down","key":"q"})", R"(250 {"action":"key_up","key":"q"})"}},
        {"release", step::Release{"a"}, {R"(0 {"action":"key_up","key":"a"})"}},
        // One character at a time, so that each goes through the checks.
        {"type", step::Type{"hé “x”"},
         {R"(0 {"action":"type","text":"h"})", R"(0 {"action":"type","text":"é"})",
          R"(0 {"action":"type","text":" "})", R"(0 {"action":"type","text":"“"})",
          R"(0 {"action":"type","text":"x"})", R"(0 {"action":"type","text":"”"})"}},
        {"type nothing", step::Type{""}, {R"(0 {"action":"type","text":""})"}},
        {"scroll down to the end", step::Scroll{std::numeric_limits<int32_t>::min()},
         {R"(0 {"action":"scroll","dy":-2147483648})"}},
        {"scroll up to the end", step::Scroll{std::numeric_limits<int32_t>::max()},
         {R"(0 {"action":"scroll","dy":2147483647})"}},
        {"walk forward", step::Walk{WalkDir::forward, 300},
         {R"(0 {"action":"key_down","key":"w"})", R"(300 {"action":"key_up","key":"w"})"}},
        {"walk back", step::Walk{WalkDir::back, 10},
         {R"(0 {"action":"key_down","key":"s"})", R"(10 {"action":"key_up","key":"s"})"}},
        {"walk left", step::Walk{WalkDir::left, 0},
         {R"(0 {"action":"key_down","key":"a"})", R"(0 {"action":"key_up","key":"a"})"}},
        {"walk right", step::Walk{WalkDir::right, 1},
         {R"(0 {"action":"key_down","key":"d"})", R"(1 {"action":"key_up","key":"d"})"}},
        {"jump", step::Jump{},
         {R"(0 {"action":"key_down","key":"space"})", R"(80 {"action":"key_up","key":"space"})"}},
        {"interact", step::Interact{},
         {R"(0 {"action":"key_down","key":"e"})", R"(80 {"action":"key_up","key":"e"})"}},
        {"tool 3", step::Tool{3},
         {R"(0 {"action":"key_down","key":"3"})", R"(60 {"action":"key_up","key":"3"})"}},
        {"tool 0", step::Tool{0},
         {R"(0 {"action":"key_down","key":"0"})", R"(60 {"action":"key_up","key":"0"})"}},
        {"tool 255", step::Tool{255},
         {R"(0 {"action":"key_down","key":"255"})", R"(60 {"action":"key_up","key":"255"})"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness t;
        t.recipe.steps = {c.step};
        EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
        EXPECT_EQ(actions(t.host), c.sent);
    }
}

TEST(InputSteps, AKeyTheTableLacksStopsTheRunAndIsNotHeld) {
    // Slot 12 names the key "12", which no key table has.
    RunHarness t;
    t.host.unknown_keys = {"12"};
    t.recipe.steps = {step::Tool{12}, step::Key{"w", 80}};
    EXPECT_EQ(t.run(), StopReason{stop_reason::Recipe{"Unknown key “12”"}});
    EXPECT_THAT(actions(t.host), ElementsAre());

    FakeHost host;
    host.unknown_keys = {"bogus"};
    Recipe recipe;
    recipe.steps = {step::Hold{"Shift"}, step::Hold{"Bogus"}};
    Runner r(host, recipe, ControlReceiver{}, host.sink());
    EXPECT_TRUE(is_continue_next(execute_step(r, 0)));
    EXPECT_EQ(execute_step(r, 1), StepOutcome{outcome::Stop{stop_reason::Recipe{"Unknown key “bogus”"}}});
    EXPECT_THAT(r.held, ElementsAre(HeldInput{held::Key{"Shift"}}));
}

TEST(InputSteps, HoldAndReleaseKeepHeldByExactName) {
    FakeHost host;
    Recipe recipe;
    recipe.steps = {step::Hold{"Shift"}, step::Hold{"a"}, step::Hold{"Shift"},
                    step::Release{"shift"}, step::Release{"Shift"}};
    Runner r(host, recipe, ControlReceiver{}, host.sink());
    for (size_t i = 0; i < 3; ++i) ASSERT_TRUE(is_continue_next(execute_step(r, i)));
    EXPECT_THAT(r.held, ElementsAre(HeldInput{held::Key{"Shift"}}, HeldInput{held::Key{"a"}},
                                    HeldInput{held::Key{"Shift"}}));
    // Another spelling is another entry; the exact one goes with all its copies.
    ASSERT_TRUE(is_continue_next(execute_step(r, 3)));
    EXPECT_EQ(r.held.size(), 3U);
    ASSERT_TRUE(is_continue_next(execute_step(r, 4)));
    EXPECT_THAT(r.held, ElementsAre(HeldInput{held::Key{"a"}}));
}

TEST(InputSteps, AHeldKeyIsReleasedWhenTheRecipeEnds) {
    RunHarness t;
    t.recipe.steps = {step::Hold{"w"}, step::Wait{100}};
    EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
    EXPECT_THAT(t.host.untimed(),
                ElementsAre(R"({"event":"state","state":"running"})", R"({"event":"step","index":0})",
                            R"({"action":"key_down","key":"w"})", R"({"event":"step","index":1})",
                            "release_all", stopped_json(R"({"type":"ended"})"), "remove_control",
                            "idle Finished.", "drop_host"));
    EXPECT_TRUE(t.host.held_by_host.empty());
}

TEST(InputSteps, AWalkPausedHalfwayPressesItsKeyAgainAndWalksItsFullTime) {
    RunHarness t;
    t.recipe.steps = {step::Walk{WalkDir::forward, 1000}};
    t.host.at_ms(300, [](FakeHost& h) { h.focused = false; });
    t.host.at_ms(1300, [](FakeHost& h) { h.focused = true; });
    EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
    // 300 ms walked, 4 s paused (1 s without focus, 3 s countdown), then the other 700 ms.
    EXPECT_THAT(actions(t.host), ElementsAre(R"(0 {"action":"key_down","key":"w"})",
                                             R"(4300 {"action":"key_down","key":"w"})",
                                             R"(5000 {"action":"key_up","key":"w"})"));
    EXPECT_THAT(lines_with(t.host, "release_all"), ElementsAre("300 release_all", "5000 release_all"));
}

TEST(InputSteps, InputTheHostRefusesStopsTheRunWithItsText) {
    RunHarness t;
    t.host.window.reset();  // no window at the start: no baseline, so no window guard
    t.recipe.steps = {step::Click{target::At{0.5, 0.5}}, step::Key{"w", 80}};
    EXPECT_EQ(t.run(), StopReason{stop_reason::Recipe{"The game isn’t on screen"}});
    EXPECT_THAT(actions(t.host), ElementsAre());
    EXPECT_EQ(t.host.notifications, std::vector<std::string>{"The game isn’t on screen"});
}

// ---- Holding for a time ----------------------------------------------------------

// How long each press lasted, in the order of the releases: the rest of the action after
// its kind (`,"key":"q"}`), a space and the milliseconds from down to up.
std::vector<std::string> hold_times(const FakeHost& h) {
    std::vector<std::string> out;
    std::map<std::string, uint64_t> down_at;
    for (const auto& line : actions(h)) {
        const uint64_t ms = std::stoull(line.substr(0, line.find(' ')));
        if (auto at = line.find("_down\""); at != std::string::npos) {
            down_at[line.substr(at + 6)] = ms;
        } else if (at = line.find("_up\""); at != std::string::npos) {
            const std::string id = line.substr(at + 4);
            out.push_back(fmt::format("{} {}", id, ms - down_at.at(id)));
        }
    }
    return out;
}

struct HoldCase {
    const char* name;
    Step step;
    std::vector<std::string> holds;  // what hold_times gives
};

TEST(Holding, AKeyOrButtonHeldForATimeIsNeverShortenedBySlowInputBeforeIt) {
    // A wait ends at 100 ms, then a slow input takes 150 ms: the next wait would chain onto
    // the deadline at 100 ms and end at once. For a hold, that would be a tap of 0 ms.
    const std::vector<HoldCase> cases = {
        {"key", step::Key{"q", 80}, {R"(,"key":"q"} 80)"}},
        {"walk", step::Walk{WalkDir::back, 120}, {R"(,"key":"s"} 120)"}},
        {"tool", step::Tool{2}, {R"(,"key":"2"} 60)"}},
        {"click, twice", step::Click{target::At{0.5, 0.5}, Button::left, 2},
         {R"(,"button":0} 40)", R"(,"button":0} 40)"}},
        {"enter with submit", step::Enter{"n", 0, true}, {R"(,"key":"return"} 40)"}},
        {"drag of two frames", step::Drag{target::At{0, 0}, target::At{1, 1}, Button::right, 32},
         {R"(,"button":1} 32)"}},
        {"look of twelve frames", step::Look{LookDir::up, 10, 192, std::nullopt},
         {R"(,"button":1} 292)"}},  // 50 + 12 × 16 + 50
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness t;
        t.recipe.steps = {step::Wait{100}, step::Scroll{1}, c.step};
        t.host.at_ms(100, [](FakeHost& h) { h.input_cost = from_ms(150); });
        t.host.at_ms(250, [](FakeHost& h) { h.input_cost = 0; });
        EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
        EXPECT_EQ(hold_times(t.host), c.holds);
    }
}

TEST(Holding, TheWaitsBetweenPressesKeepTheirCadence) {
    // The gaps are waits between presses: posting a slow press is taken from the gap after it.
    RunHarness t;
    t.recipe.steps = {step::Click{target::At{0.5, 0.5}, Button::left, 3}};
    t.host.input_cost = from_ms(10);
    EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
    // Move 0..10, settle to 60; each press 10 ms to post, held 40, released in 10 ms, and
    // the gap ends 40 ms after the end of the hold.
    EXPECT_THAT(lines_with(t.host, "button"),
                ElementsAre(R"(60 {"action":"button_down","button":0})",
                            R"(110 {"action":"button_up","button":0})",
                            R"(150 {"action":"button_down","button":0})",
                            R"(200 {"action":"button_up","button":0})",
                            R"(240 {"action":"button_down","button":0})",
                            R"(290 {"action":"button_up","button":0})"));
}

// ---- Typing ------------------------------------------------------------------

std::string typed_text(const FakeHost& h) {
    std::string out;
    for (const auto& a : h.inputs) {
        if (auto* t = std::get_if<input::Type>(&a)) out += t->text;
    }
    return out;
}

TEST(TypeStep, ALongTextGivesWayToAStopWithinOneCharacter) {
    std::string text;
    for (int k = 0; k < 200; ++k) text += "Typing… é.";  // 2,000 characters
    RunHarness t;
    t.recipe.steps = {step::Type{text}, step::Key{"w", 10}};
    t.host.type_cost = from_ms(12);
    t.send_at_ms(1000, RunControl::stop);
    EXPECT_EQ(t.run(), StopReason{stop_reason::User{}});
    // Characters go out at 0, 12, …, 996; the check before the one at 1008 sees the Stop.
    EXPECT_EQ(last_line(t.host), "1008 " + stopped_json(R"({"type":"user"})"));
    EXPECT_EQ(t.host.inputs.size(), 84U);
    EXPECT_TRUE(text.starts_with(typed_text(t.host)));
    EXPECT_TRUE(t.host.notifications.empty());
}

TEST(TypeStep, APauseInTheMiddleOfATextHoldsTheRestUntilTheResume) {
    const std::string text = "The quick brown fox jumps over the lazy dog";
    RunHarness t;
    t.recipe.steps = {step::Type{text}};
    t.host.type_cost = from_ms(20);
    t.host.at_ms(200, [](FakeHost& h) { h.focused = false; });
    t.host.at_ms(1000, [](FakeHost& h) { h.focused = true; });
    EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
    EXPECT_EQ(typed_text(t.host), text);  // every character once, in order
    // Nothing is typed from the pause (200 ms) until the resume three seconds after 1 s.
    auto typed = lines_with(t.host, R"("action":"type")");
    ASSERT_EQ(typed.size(), text.size());
    EXPECT_TRUE(typed[9].starts_with("180 "));
    EXPECT_TRUE(typed[10].starts_with("4000 "));
}

// A Stop that came while the last step was busy ends the run as the user's, whatever the
// recipe would have ended with; other requests that come too late change nothing.
TEST(StopAtTheEnd, AStopThatCameDuringTheLastStepIsNeverDropped) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        RunControl request;
        StopReason reason;
    };
    const std::vector<Case> cases = {
        {"the end of the steps", {step::Scroll{1}}, RunControl::stop, stop_reason::User{}},
        {"a stop step", {step::Scroll{1}, step::Stop{"done"}}, RunControl::stop, stop_reason::User{}},
        {"a goto to no label", {step::Scroll{1}, step::Goto{"x"}}, RunControl::stop,
         stop_reason::User{}},
        {"a pause at the end", {step::Scroll{1}}, RunControl::pause, stop_reason::Ended{}},
        {"a pause before a stop step", {step::Scroll{1}, step::Stop{"done"}}, RunControl::pause,
         stop_reason::Recipe{"done"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness t;
        t.recipe.steps = c.steps;
        t.host.input_cost = from_ms(100);
        t.send_at_ms(50, c.request);
        EXPECT_EQ(t.run(), c.reason);
        EXPECT_EQ(last_line(t.host), "100 " + fakes::line::stopped(c.reason));
    }
    // The user's end: no notification, idle without a message.
    RunHarness t;
    t.recipe.steps = {step::Scroll{1}};
    t.host.input_cost = from_ms(100);
    t.send_at_ms(50, RunControl::stop);
    t.run();
    EXPECT_TRUE(t.host.notifications.empty());
    EXPECT_THAT(lines_with(t.host, "idle"), ElementsAre("100 idle -"));
}

// ---- Clicks ------------------------------------------------------------------

TEST(ClickStep, ClicksCountTimesAfterSettling) {
    RunHarness t;
    t.recipe.steps = {step::Click{target::At{0.25, 0.75}, Button::right, 2}};
    EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
    EXPECT_THAT(actions(t.host), ElementsAre(R"(0 {"action":"move_to","x":0.25,"y":0.75})",
                                             R"(50 {"action":"button_down","button":1})",
                                             R"(90 {"action":"button_up","button":1})",
                                             R"(130 {"action":"button_down","button":1})",
                                             R"(170 {"action":"button_up","button":1})"));
    EXPECT_EQ(last_line(t.host), "210 " + stopped_json(R"({"type":"ended"})"));
}

TEST(ClickStep, CountZeroOnlyMovesAndSettles) {
    RunHarness t;
    t.recipe.steps = {step::Click{target::At{0.1, 0.2}, Button::left, 0}};
    EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
    EXPECT_THAT(actions(t.host), ElementsAre(R"(0 {"action":"move_to","x":0.1,"y":0.2})"));
    EXPECT_EQ(last_line(t.host), "50 " + stopped_json(R"({"type":"ended"})"));
}

struct TargetCase {
    const char* name;
    Target target;
    std::string first;  // the first action, or the stop message when nothing resolves
};

TEST(ClickStep, TargetsResolveToPointsBoxCentresAndTexts) {
    const Region panel = box("panel", 0.5, 0.5, 0.5, 0.5);
    const Region button = box("button", 0.25, 0.5, 0.5, 0.25);
    const Region blank = box("blank", 0, 0, 0.5, 0.5);
    const std::vector<TargetCase> cases = {
        {"a point", target::At{0.3, 0.6}, R"(0 {"action":"move_to","x":0.3,"y":0.6})"},
        {"a box centre", target::Region{"button"}, R"(0 {"action":"move_to","x":0.5,"y":0.625})"},
        // The second item holds the text in another case; its centre inside the box.
        {"a text", target::Text{"panel", "now"}, R"(0 {"action":"move_to","x":0.875,"y":0.625})"},
        // Both items hold "play" in some case: the first in the host's order decides.
        {"a text in capitals", target::Text{"panel", "PLAY"}, R"(0 {"action":"move_to","x":0.875,"y":0.625})"},
        {"a text lower-cased beyond ASCII", target::Text{"panel", "ÉTÉ"},
         R"(0 {"action":"move_to","x":0.6875,"y":0.875})"},
        {"a box nobody has", target::Region{"Button"}, "Step 2: nothing to click"},
        {"a text not on screen", target::Text{"panel", "quit"}, "Step 2: nothing to click"},
        {"a box that cannot be read", target::Text{"blank", "now"}, "Step 2: nothing to click"},
        {"a text in a missing box", target::Text{"nothere", "now"}, "Step 2: nothing to click"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness t;
        t.recipe.regions = {panel, button, blank};
        t.host.texts[FakeHost::key_of(panel.rect())] = {
            TextItem{"Settings", 0, 0, 0.5, 0.5, 0.9F}, TextItem{"Play NOW", 0.5, 0, 0.5, 0.5, 0.9F},
            TextItem{"play", 0, 0, 0.5, 0.5, 0.9F}, TextItem{"Été", 0.25, 0.5, 0.25, 0.5, 0.9F}};
        t.recipe.steps = {step::Label{"top"}, step::Click{c.target}};
        StopReason reason = t.run();
        if (c.first.starts_with("Step")) {
            EXPECT_EQ(reason, StopReason{stop_reason::Recipe{c.first}});
            EXPECT_THAT(actions(t.host), ElementsAre());
        } else {
            EXPECT_EQ(reason, StopReason{stop_reason::Ended{}});
            ASSERT_FALSE(actions(t.host).empty());
            EXPECT_EQ(actions(t.host).front(), c.first);
        }
    }
}

TEST(ClickTextStep, LooksEveryHalfSecondRetriesAndThenClicks) {
    RunHarness t;
    const Region msg = box("msg", 0, 0, 1, 1);
    t.recipe.regions = {msg};
    t.recipe.steps = {step::ClickText{"msg", "play", Button::left, 1, 1000, Fail{2, flow::Next{}}}};
    t.host.set_text(msg.rect(), "Loading");
    t.host.at_ms(1200, [&](FakeHost& h) { h.set_text(msg.rect(), "PLAY now"); });
    EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
    EXPECT_THAT(t.host.journal,
                ElementsAre(R"(0 {"event":"state","state":"running"})", R"(0 {"event":"step","index":0})",
                            "1000 " + log_json("Couldn’t find “play”, retry 1", "warn"),
                            "1500 " + log_json("Clicked “play”", "normal"),
                            R"(1500 {"action":"move_to","x":0.5,"y":0.5})",
                            R"(1550 {"action":"button_down","button":0})",
                            R"(1590 {"action":"button_up","button":0})", "1630 release_all",
                            "1630 " + stopped_json(R"({"type":"ended"})"), "1630 remove_control",
                            "1630 idle Finished.", "1630 drop_host"));
    // Attempt one looks at 0, 500 and 1000 ms; attempt two at 1000 and 1500 ms.
    EXPECT_EQ(t.host.reads, 5U);
}

TEST(ClickTextStep, UsedUpRetriesLogEachTryThenFollowTheFlow) {
    RunHarness t;
    t.recipe.regions = {box("msg", 0, 0, 1, 1)};
    t.recipe.steps = {
        step::ClickText{"msg", "Play", Button::left, 1, 0, Fail{2, flow::Goto{"rescue"}}},
        step::Key{"a", 10}, step::Label{"rescue"}, step::Key{"b", 10}};
    EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
    EXPECT_THAT(t.host.untimed(),
                ElementsAre(R"({"event":"state","state":"running"})", R"({"event":"step","index":0})",
                            log_json("Couldn’t find “Play”, retry 1", "warn"),
                            log_json("Couldn’t find “Play”, retry 2", "warn"),
                            log_json("Couldn’t find “Play”", "bad"), R"({"event":"step","index":2})",
                            R"({"event":"step","index":3})", R"({"action":"key_down","key":"b"})",
                            R"({"action":"key_up","key":"b"})", "release_all",
                            stopped_json(R"({"type":"ended"})"), "remove_control", "idle Finished.",
                            "drop_host"));
    // Timeout 0: one look per try.
    EXPECT_EQ(t.host.reads, 3U);
}

TEST(ClickTextStep, ASuccessStartsTheFailureCountAfresh) {
    RunHarness t;
    const Region msg = box("msg", 0, 0, 1, 1);
    t.recipe.regions = {msg};
    t.recipe.steps = {
        step::Label{"top"},
        step::ClickText{"msg", "Play", Button::left, 1, 500, Fail{1, flow::Stop{"gave up"}}},
        step::Goto{"top"}};
    // Shown for the second try of the first pass only.
    t.host.at_ms(700, [&](FakeHost& h) { h.set_text(msg.rect(), "Play"); });
    t.host.at_ms(1100, [&](FakeHost& h) { h.texts.clear(); });
    EXPECT_EQ(t.run(), StopReason{stop_reason::Recipe{"gave up"}});
    // Had the count survived the success, the second pass would give up after its first try.
    EXPECT_THAT(lines_with(t.host, R"("event":"log")"),
                ElementsAre("500 " + log_json("Couldn’t find “Play”, retry 1", "warn"),
                            "1000 " + log_json("Clicked “Play”", "normal"),
                            "1630 " + log_json("Couldn’t find “Play”, retry 1", "warn"),
                            "2130 " + log_json("Couldn’t find “Play”", "bad")));
}

TEST(ClickTextStep, ABoxNobodyHasStopsTheRun) {
    RunHarness t;
    t.recipe.steps = {step::ClickText{"msg", "Play", Button::left, 1, 5000, Fail{}}};
    EXPECT_EQ(t.run(), StopReason{stop_reason::Recipe{"No box msg"}});
    EXPECT_EQ(t.host.reads, 0U);
}

// ---- Motion geometry -----------------------------------------------------------

struct DragCase {
    uint64_t ms;
    uint64_t moves;
};

TEST(DragStep, MovesOncePerSixteenMillisecondsWithoutUpperLimit) {
    const std::vector<DragCase> cases = {{0, 1}, {10, 1}, {16, 1}, {33, 2}, {250, 15}, {16000, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        RunHarness t;
        t.recipe.regions = {box("slot", 0.5, 0.5, 0.5, 0.5)};
        t.recipe.steps = {step::Drag{target::At{0.25, 0}, target::Region{"slot"}, Button::right, c.ms}};
        EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
        auto sent = actions(t.host);
        ASSERT_EQ(sent.size(), c.moves + 3);
        EXPECT_EQ(sent[0], R"(0 {"action":"move_to","x":0.25,"y":0.0})");
        EXPECT_EQ(sent[1], R"(0 {"action":"button_down","button":1})");
        // From (0.25, 0) to the box centre (0.75, 0.75), in equal parts, the first at once.
        const auto& first = std::get<input::MoveTo>(t.host.inputs[2]);
        EXPECT_DOUBLE_EQ(first.x, 0.25 + 0.5 / static_cast<double>(c.moves));
        EXPECT_DOUBLE_EQ(first.y, 0.75 / static_cast<double>(c.moves));
        EXPECT_TRUE(sent[2].starts_with("0 "));
        EXPECT_EQ(sent[sent.size() - 2],
                  fmt::format(R"({} {{"action":"move_to","x":0.75,"y":0.75}})", 16 * (c.moves - 1)));
        EXPECT_EQ(sent.back(), fmt::format(R"({} {{"action":"button_up","button":1}})", 16 * c.moves));
    }
}

TEST(DragStep, APauseHalfwayPressesTheButtonAgainAndTheDragGoesOn) {
    RunHarness t;
    t.recipe.steps = {step::Drag{target::At{0, 0}, target::At{1, 0}, Button::left, 160}};
    t.host.at_ms(50, [](FakeHost& h) { h.focused = false; });
    t.host.at_ms(100, [](FakeHost& h) { h.focused = true; });
    EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
    // Four moves, a pause from the check at 64 ms until 3 s after focus returned (poll at
    // 114 ms), then the other six moves with the button down again.
    EXPECT_THAT(lines_with(t.host, "button"), ElementsAre(R"(0 {"action":"button_down","button":0})",
                                                          R"(3114 {"action":"button_down","button":0})",
                                                          R"(3210 {"action":"button_up","button":0})"));
    auto moves = lines_with(t.host, "move_to");
    ASSERT_EQ(moves.size(), 11U);
    EXPECT_EQ(moves[4], R"(48 {"action":"move_to","x":0.4,"y":0.0})");
    EXPECT_EQ(moves[5], R"(3114 {"action":"move_to","x":0.5,"y":0.0})");
    EXPECT_EQ(moves[10], R"(3194 {"action":"move_to","x":1.0,"y":0.0})");
}

TEST(DragStep, AnEndThatCannotBeResolvedStopsBeforeAnyInput) {
    RunHarness t;
    t.recipe.steps = {step::Drag{target::At{0, 0}, target::Region{"nowhere"}}};
    EXPECT_EQ(t.run(), StopReason{stop_reason::Recipe{"Step 1: nothing to drag"}});
    EXPECT_THAT(actions(t.host), ElementsAre());
}

struct LookCase {
    const char* name;
    step::Look look;
    uint64_t moves;
    Duration slice;  // microseconds
    double dx, dy;   // per move
};

TEST(LookStep, TurnsWithTheRightButtonInEqualMoves) {
    const std::vector<LookCase> cases = {
        {"left 90, default time", {LookDir::left, 90, std::nullopt, std::nullopt}, 12, 10000, -35.25, 0},
        {"right 30 in 1 ms", {LookDir::right, 30, 1, std::nullopt}, 12, 83, 11.75, 0},
        {"right 30 in 0 ms counts as 1 ms", {LookDir::right, 30, 0, std::nullopt}, 12, 83, 11.75, 0},
        {"left 30 in 200 ms", {LookDir::left, 30, 200, std::nullopt}, 12, 16666, -11.75, 0},
        {"up 10 with cross 5", {LookDir::up, 10, 1600, 5.0}, 100, 16000, 0.235, -0.47},
        {"down 45 with cross -2, capped", {LookDir::down, 45, 20000, -2.0}, 600, 33333, -9.4 / 600,
         0.3525},
        {"right with a negative cross", {LookDir::right, 12, 120, -12.0}, 12, 10000, 4.7, -4.7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness t;
        t.recipe.steps = {c.look};
        EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
        auto sent = actions(t.host);
        ASSERT_EQ(sent.size(), c.moves + 3);
        EXPECT_EQ(sent[0], R"(0 {"action":"move_to","x":0.5,"y":0.5})");
        EXPECT_EQ(sent[1], R"(50 {"action":"button_down","button":1})");
        EXPECT_TRUE(sent[2].starts_with("100 "));
        for (uint64_t k = 0; k < c.moves; ++k) {
            const auto& move = std::get<input::MoveBy>(t.host.inputs[2 + k]);
            ASSERT_NEAR(move.dx, c.dx, 1e-12);
            ASSERT_NEAR(move.dy, c.dy, 1e-12);
        }
        const Duration end = from_ms(100) + c.moves * c.slice + from_ms(50);
        EXPECT_EQ(sent.back(), fmt::format(R"({} {{"action":"button_up","button":1}})", to_ms(end)));
    }
}

TEST(LookStep, NinetyDegreesLeftTravels423PointsInAll) {
    RunHarness t;
    t.recipe.steps = {step::Look{LookDir::left, 90, std::nullopt, std::nullopt}};
    t.run();
    double total = 0;
    for (const auto& a : t.host.inputs) {
        if (auto* m = std::get_if<input::MoveBy>(&a)) total += m->dx;
    }
    EXPECT_NEAR(total, -423.0, 1e-9);
}

struct GlideCase {
    uint64_t ms;
    uint64_t moves;
    uint64_t end_ms;
};

TEST(GlideStep, SpreadsTheMovementOverAtMost600Moves) {
    const std::vector<GlideCase> cases = {
        {0, 1, 0}, {15, 1, 15}, {16, 1, 16}, {100, 6, 99}, {20000, 600, 19999}, {60000, 600, 60000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        RunHarness t;
        t.recipe.steps = {step::Glide{60, -30, c.ms}};
        EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
        ASSERT_EQ(t.host.inputs.size(), c.moves);  // no centring, no button
        for (const auto& a : t.host.inputs) {
            const auto& move = std::get<input::MoveBy>(a);
            ASSERT_DOUBLE_EQ(move.dx, 60.0 / static_cast<double>(c.moves));
            ASSERT_DOUBLE_EQ(move.dy, -30.0 / static_cast<double>(c.moves));
        }
        EXPECT_TRUE(actions(t.host).front().starts_with("0 "));
        EXPECT_EQ(last_line(t.host), fmt::format("{} {}", c.end_ms, stopped_json(R"({"type":"ended"})")));
    }
}

// Durations up to 2^64-1 ms must neither wrap into short waits nor stall the run: each of
// these steps is still waiting when the one-second time limit ends the run.
TEST(InputSteps, TheLongestDurationsStayLong) {
    struct LongCase {
        const char* name;
        Step step;
        uint64_t stopped_ms;  // the first check at or after one second
    };
    const std::vector<LongCase> cases = {
        {"wait", step::Wait{kMaxMs}, 1000},
        {"key", step::Key{"w", kMaxMs}, 1000},
        {"walk", step::Walk{WalkDir::left, kMaxMs}, 1000},
        {"drag, moving every 16 ms", step::Drag{target::At{0, 0}, target::At{1, 1}, Button::left, kMaxMs},
         1008},
        {"look", step::Look{LookDir::up, 10, kMaxMs, std::nullopt}, 1000},
        {"glide", step::Glide{600, 0, kMaxMs}, 1000},
        {"enter", step::Enter{"n", kMaxMs, true}, 1000},
        {"wait_until", step::WaitUntil{cond::Var{"n", Cmp::lt, 5}, kMaxMs, kMaxMs, Fail{}}, 1000},
        {"click_text", step::ClickText{"msg", "never", Button::left, 1, kMaxMs, Fail{}}, 1000},
    };
    for (const auto& [name, s, stopped_ms] : cases) {
        SCOPED_TRACE(name);
        RunHarness t;
        t.recipe.limits.max_runtime_s = 1;
        t.recipe.regions = {box("msg", 0, 0, 1, 1)};
        t.recipe.steps = {step::SetVar{"n", 12}, s};
        EXPECT_EQ(t.run(), StopReason{stop_reason::TimeLimit{}});
        EXPECT_EQ(last_line(t.host),
                  fmt::format("{} {}", stopped_ms, stopped_json(R"({"type":"time_limit"})")));
    }
}

TEST(GlideStep, TheLongestGlideMakesItsFirstOf600MovesThenWaits) {
    RunHarness t;
    t.recipe.limits.max_runtime_s = 1;
    t.recipe.steps = {step::Glide{600, -1200, kMaxMs}};
    t.run();
    EXPECT_THAT(actions(t.host), ElementsAre(R"(0 {"action":"move_by","dx":1.0,"dy":-2.0})"));
}

// ---- Enter -----------------------------------------------------------------------

TEST(EnteredText, WholeNumbersPlainlyOthersWithUpToSixDecimals) {
    const std::vector<std::pair<double, std::string>> cases = {
        {42, "42"},
        {-7, "-7"},
        {0.0, "0"},
        {-0.0, "0"},
        {-7.25, "-7.25"},
        {2.5, "2.5"},
        {0.30000000000000004, "0.3"},
        {123.4567891, "123.456789"},
        {0.0000004, "0"},
        {999999999999999.0, "999999999999999"},
        {-999999999999999.0, "-999999999999999"},
        {1e15, "1000000000000000"},
        {-1e15, "-1000000000000000"},
        {1e20, "100000000000000000000"},
        {1e15 + 0.5, "1000000000000000.5"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(entered_text(value), text) << value;
    }
    // The largest double types all of its 309 digits.
    std::string widest = entered_text(std::numeric_limits<double>::max());
    EXPECT_EQ(widest.size(), 309U);
    EXPECT_TRUE(widest.starts_with("17976931348623157"));
    EXPECT_EQ(entered_text(-std::numeric_limits<double>::max()).size(), 310U);
}

TEST(EnterStep, TypesCharacterByCharacterThenSubmits) {
    RunHarness t;
    t.recipe.steps = {step::SetVar{"gold", 123}, step::Enter{"gold", 100, true}};
    EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
    EXPECT_THAT(actions(t.host), ElementsAre(R"(0 {"action":"type","text":"1"})",
                                             R"(100 {"action":"type","text":"2"})",
                                             R"(200 {"action":"type","text":"3"})",
                                             R"(200 {"action":"key_down","key":"return"})",
                                             R"(240 {"action":"key_up","key":"return"})"));
}

TEST(EnterStep, ANameNeverSavedEntersZeroWithAWarning) {
    RunHarness t;
    t.recipe.steps = {step::Enter{"score"}};
    EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
    EXPECT_THAT(t.host.untimed(),
                ElementsAre(R"({"event":"state","state":"running"})", R"({"event":"step","index":0})",
                            log_json("Nothing saved as score yet, so it entered 0", "warn"),
                            R"({"action":"type","text":"0"})", "release_all",
                            stopped_json(R"({"type":"ended"})"), "remove_control", "idle Finished.",
                            "drop_host"));
}

TEST(EnterStep, AValueThatOverflowedTypesInf) {
    RunHarness t;
    t.recipe.steps = {step::SetVar{"big", 1e308}, step::AddVar{"big", 1e308}, step::Enter{"big"}};
    EXPECT_EQ(t.run(), StopReason{stop_reason::Ended{}});
    EXPECT_THAT(lines_with(t.host, R"("event":"var")"),
                ElementsAre(R"(0 {"event":"var","name":"big","value":1e+308})",
                            R"(0 {"event":"var","name":"big","value":null})"));
    EXPECT_THAT(actions(t.host), ElementsAre(R"(0 {"action":"type","text":"inf"})"));
}

}  // namespace
}  // namespace vornik
