#include "core/validate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vornik {
namespace {

using Lines = std::vector<std::string>;

Region box(std::string name, double x = 0, double y = 0, double w = 0.5, double h = 0.5) {
    return Region{std::move(name), x, y, w, h, false};
}

Fail fail_to(std::string label) { return Fail{0, flow::Goto{std::move(label)}}; }

Recipe with_steps(std::vector<Step> steps, std::vector<Region> boxes = {box("B")}) {
    Recipe r;
    r.name = "test";
    r.regions = std::move(boxes);
    r.steps = std::move(steps);
    return r;
}

struct Row {
    const char* what;
    Recipe recipe;
    Lines expected;
};

void expect_cases(const std::vector<Row>& cases, Lines (*check)(const Recipe&)) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(check(c.recipe), c.expected);
    }
}

TEST(ValidateRecipe, LabelsAndBoxes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<Row> cases = {
        {"an empty recipe", Recipe{}, {}},
        {"a label used three times",
         with_steps({step::Label{"Start"}, step::Label{"Start"}, step::Label{"start"}, step::Label{"Start"}}),
         {"Label “Start” is used twice", "Label “Start” is used twice"}},
        {"labels are told apart byte for byte", with_steps({step::Label{"A"}, step::Label{"A "}, step::Label{""}}), {}},
        {"box used twice, in list order",
         with_steps({}, {box("B"), box("C"), box("B"), box("C")}),
         {"Box “B” is used twice", "Box “C” is used twice"}},
        {"a box used twice and off the window gives both, in that order",
         with_steps({}, {box("B"), box("B", 0.5, 0, 0.6, 0.5)}),
         {"Box “B” is used twice", "Box “B” is outside the window"}},
        {"the window's edges",
         with_steps({}, {box("full", 0, 0, 1, 1), box("zero width", 0, 0, 0, 0.5), box("zero height", 0, 0, 0.5, 0),
                         box("past right", 0.002, 0, 1, 1), box("past bottom", 0, 0.5, 0.5, 0.502),
                         box("within slack", 0, 0, 1.0005, 1.0005), box("left of it", -0.01, 0, 0.5, 0.5),
                         box("above it", 0, -0.01, 0.5, 0.5), box("negative size", 0.5, 0.5, -0.1, 0.1)}),
         {"Box “zero width” is outside the window", "Box “zero height” is outside the window",
          "Box “past right” is outside the window", "Box “past bottom” is outside the window",
          "Box “left of it” is outside the window", "Box “above it” is outside the window",
          "Box “negative size” is outside the window"}},
        {"coordinates that are not numbers",
         with_steps({}, {box("nan x", nan, 0, 0.5, 0.5), box("nan h", 0, 0, 0.5, nan), box("inf w", 0, 0, inf, 0.5)}),
         {"Box “nan x” is outside the window", "Box “nan h” is outside the window",
          "Box “inf w” is outside the window"}},
    };
    expect_cases(cases, validate_recipe);
}

TEST(ValidateRecipe, StepsNameBoxesAndLabelsThatExist) {
    std::vector<Row> cases = {
        {"click targets",
         with_steps({step::Click{target::At{-5, 9}}, step::Click{target::Region{"B"}}, step::Click{target::Region{"X"}},
                     step::Click{target::Text{"Y", "B"}}, step::Click{target::Text{"B", ""}}}),
         {"Step 3: box “X” doesn’t exist", "Step 4: box “Y” doesn’t exist"}},
        {"click_text: box, then text, then on_fail, one prefix",
         with_steps({step::ClickText{"X", "   ", Button::left, 1, 5000, fail_to("nowhere")}}),
         {"Step 1: box “X” doesn’t exist", "Step 1: no text to click", "Step 1: label “nowhere” doesn’t exist"}},
        {"click_text: empty and Unicode-blank texts",
         with_steps({step::ClickText{"B", "", Button::left, 1, 5000, {}},
                     step::ClickText{"B", "\t\xC2\xA0\n", Button::left, 1, 5000, {}},
                     step::ClickText{"B", " Play ", Button::left, 1, 5000, {}}}),
         {"Step 1: no text to click", "Step 2: no text to click"}},
        {"drag: from, then to",
         with_steps({step::Drag{target::Region{"F"}, target::Text{"T", "x"}, Button::left, 250}}),
         {"Step 1: box “F” doesn’t exist", "Step 1: box “T” doesn’t exist"}},
        {"wait_until: condition, then on_fail",
         with_steps({step::WaitUntil{cond::Number{"X", Cmp::gt, 1}, 0, 500, fail_to("L")}}),
         {"Step 1: box “X” doesn’t exist", "Step 1: label “L” doesn’t exist"}},
        {"read: box, then on_fail",
         with_steps({step::Read{"X", "v", fail_to("L")}}),
         {"Step 1: box “X” doesn’t exist", "Step 1: label “L” doesn’t exist"}},
        {"if: condition, then, otherwise, on_fail",
         with_steps({step::If{cond::Color{"X", {}, 24}, flow::Goto{"T"}, flow::Goto{"O"}, fail_to("F")}}),
         {"Step 1: box “X” doesn’t exist", "Step 1: label “T” doesn’t exist", "Step 1: label “O” doesn’t exist",
          "Step 1: label “F” doesn’t exist"}},
        {"switch: box, cases in order, otherwise",
         with_steps({step::Switch{"X",
                                  {Case{"a", flow::Goto{"C1"}}, Case{"b", flow::Stop{}}, Case{"c", flow::Goto{"C3"}}},
                                  flow::Goto{"O"}}}),
         {"Step 1: box “X” doesn’t exist", "Step 1: label “C1” doesn’t exist", "Step 1: label “C3” doesn’t exist",
          "Step 1: label “O” doesn’t exist"}},
        {"goto and repeat; labels are case-sensitive",
         with_steps({step::Label{"Start"}, step::Goto{"start"}, step::Repeat{"Start", 3}, step::Repeat{"Nope", {}}}),
         {"Step 2: label “start” doesn’t exist", "Step 4: label “Nope” doesn’t exist"}},
        {"a goto to a label used twice passes; the duplicate is reported once",
         with_steps({step::Label{"A"}, step::Goto{"A"}, step::Label{"A"}}),
         {"Label “A” is used twice"}},
        {"flows that go nowhere need no label",
         with_steps({step::If{cond::Var{"v", Cmp::lt, 1}, flow::Next{}, flow::Stop{"done"}, {}}}),
         {}},
        {"other kinds are not looked at",
         with_steps({step::Key{"nokey", 80}, step::Enter{"nothing", 0, true}, step::Type{""}, step::Label{""},
                     step::Wait{0}, step::Notify{""}, step::SetVar{"", 0}, step::Stop{}}),
         {}},
    };
    expect_cases(cases, validate_recipe);
}

Cond nots(Cond c, int depth) {
    for (int i = 0; i < depth; ++i) c = cond::Not{c};
    return c;
}

Recipe with_watchers(std::vector<Watcher> watchers) {
    Recipe r = with_steps({step::Label{"L"}});
    r.watchers = std::move(watchers);
    return r;
}

TEST(ValidateRecipe, ConditionsAndWatchers) {
    std::vector<Row> cases = {
        {"each condition kind",
         with_steps({step::WaitUntil{cond::TextContains{"X", "go"}, 0, 500, {}},
                     step::WaitUntil{cond::Number{"B", Cmp::eq, 1}, 0, 500, {}},
                     step::WaitUntil{cond::Var{"X", Cmp::eq, 1}, 0, 500, {}},
                     step::WaitUntil{cond::Color{"C", {}, 0}, 0, 500, {}},
                     step::WaitUntil{cond::Image{"B", "00ff", 24}, 0, 500, {}},
                     step::WaitUntil{cond::Image{"B", "", 24}, 0, 500, {}},
                     step::WaitUntil{cond::Image{"Y", "", 24}, 0, 500, {}}}),
         {"Step 1: box “X” doesn’t exist", "Step 4: box “C” doesn’t exist", "Step 6: no picture saved yet",
          "Step 7: box “Y” doesn’t exist", "Step 7: no picture saved yet"}},
        {"a not is looked through to any depth",
         with_steps({step::If{nots(cond::Image{"X", "", 24}, 200), flow::Next{}, flow::Next{}, {}},
                     step::If{nots(cond::Var{"X", Cmp::eq, 1}, 3), flow::Next{}, flow::Next{}, {}}}),
         {"Step 1: box “X” doesn’t exist", "Step 1: no picture saved yet"}},
        {"watchers share one prefix: condition, then flow",
         with_watchers({Watcher{nots(cond::Image{"X", "", 24}, 1), flow::Goto{"M"}, 1000, 30000},
                        Watcher{cond::TextContains{"B", "x"}, flow::Goto{"L"}, 1000, 30000},
                        Watcher{cond::Number{"Y", Cmp::lt, 0}, flow::Stop{}, 1000, 30000}}),
         {"Watcher: box “X” doesn’t exist", "Watcher: no picture saved yet", "Watcher: label “M” doesn’t exist",
          "Watcher: box “Y” doesn’t exist"}},
    };
    expect_cases(cases, validate_recipe);
}

TEST(ValidateRecipe, SentencesComeInTheOrderOfTheChecks) {
    Recipe r = with_steps({step::Goto{"L"}, step::Label{"L"}, step::Read{"Q", "v", {}}, step::Label{"L"}},
                          {box("B"), box("B"), box("O", 0.9, 0, 0.2, 0.2)});
    r.watchers = {Watcher{cond::Color{"W", {}, 0}, flow::Next{}, 1000, 30000}};
    EXPECT_EQ(validate_recipe(r), (Lines{"Label “L” is used twice", "Box “B” is used twice",
                                         "Box “O” is outside the window", "Step 3: box “Q” doesn’t exist",
                                         "Watcher: box “W” doesn’t exist"}));
}

TEST(RecipeProblems, UnknownKeysFollowEveryValidationProblem) {
    std::vector<Row> cases = {
        {"known keys in any case", with_steps({step::Key{"SPACE", 80}, step::Hold{"Shift"}, step::Release{"f5"}}), {}},
        {"key, hold and release steps, in step order",
         with_steps({step::Key{"spacebar", 80}, step::Hold{"Enter"}, step::Type{"enter"}, step::Release{"F13"}}),
         {"Step 1: unknown key “spacebar”", "Step 2: unknown key “Enter”", "Step 4: unknown key “F13”"}},
        {"after validation problems even for an earlier step",
         with_steps({step::Key{"nokey", 80}, step::Goto{"missing"}}),
         {"Step 2: label “missing” doesn’t exist", "Step 1: unknown key “nokey”"}},
    };
    expect_cases(cases, recipe_problems);
}

}  // namespace
}  // namespace vornik
