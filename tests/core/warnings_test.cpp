#include "core/warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornik {
namespace {

using Lines = std::vector<std::string>;

Recipe recipe(std::vector<Step> steps, std::vector<Watcher> watchers = {}) {
    Recipe r;
    r.name = "test";
    r.regions = {Region{"B", 0, 0, 0.5, 0.5, false}};
    r.steps = std::move(steps);
    r.watchers = std::move(watchers);
    return r;
}

Watcher watcher_to(Flow then) { return Watcher{cond::Var{"v", Cmp::gt, 0}, std::move(then), 1000, 30000}; }
Fail fail(Flow then) { return Fail{1, std::move(then)}; }
const Cond kCond = cond::Var{"v", Cmp::gt, 0};

struct Row {
    const char* what;
    Recipe recipe;
    Lines expected;
};

void expect_rows(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(recipe_warnings(row.recipe), row.expected);
    }
}

TEST(RecipeWarnings, ReachThroughGotoRepeatAndStop) {
    expect_rows({
        {"no steps, whatever the watchers", recipe({}, {watcher_to(flow::Goto{"A"}), watcher_to(flow::Next{})}), {}},
        {"a straight line", recipe({step::Jump{}, step::Wait{1}, step::Interact{}}), {}},
        {"repeat without times never falls through",
         recipe({step::Label{"Start"}, step::Jump{}, step::Wait{5}, step::Repeat{"Start", {}}, step::Notify{"x"}}),
         {"Step 5 never run: nothing leads to them"}},
        {"repeat with times falls through",
         recipe({step::Label{"Start"}, step::Jump{}, step::Wait{5}, step::Repeat{"Start", 3}, step::Notify{"x"}}),
         {}},
        {"repeat of a missing label with times still falls through",
         recipe({step::Repeat{"Nope", 2}, step::Jump{}}), {}},
        {"a run after a stop that starts with a label names it",
         recipe({step::Stop{}, step::Label{"A"}, step::Jump{}}),
         {"Steps 2 to 3 never run: nothing goes to “A”"}},
        {"only the first step of a run decides the tail",
         recipe({step::Stop{}, step::Jump{}, step::Label{"A"}}),
         {"Steps 2 to 3 never run: nothing leads to them"}},
        {"a single unreached label",
         recipe({step::Stop{}, step::Label{"Lone"}}),
         {"Step 2 never run: nothing goes to “Lone”"}},
        {"goto skips over steps", recipe({step::Goto{"B"}, step::Jump{}, step::Label{"B"}}),
         {"Step 2 never run: nothing leads to them"}},
        {"goto to a missing label reaches nothing",
         recipe({step::Goto{"Nope"}, step::Jump{}, step::Wait{1}}),
         {"Steps 2 to 3 never run: nothing leads to them"}},
        {"goto finds the first label of a name",
         recipe({step::Goto{"A"}, step::Label{"A"}, step::Stop{}, step::Label{"A"}, step::Jump{}}),
         {"Steps 4 to 5 never run: nothing goes to “A”"}},
        {"several runs, in step order",
         recipe({step::Goto{"M"}, step::Jump{}, step::Label{"M"}, step::Goto{"N"}, step::Jump{}, step::Label{"N"},
                 step::Stop{}, step::Label{"C"}}),
         {"Step 2 never run: nothing leads to them", "Step 5 never run: nothing leads to them",
          "Step 8 never run: nothing goes to “C”"}},
        {"a goto backwards reaches a label behind it",
         recipe({step::Goto{"Later"}, step::Label{"Early"}, step::Stop{}, step::Label{"Later"}, step::Goto{"Early"}}),
         {}},
    });
}

TEST(RecipeWarnings, ReachThroughBranchesAndOnFailFlows) {
    expect_rows({
        {"if: then and otherwise to labels, on_fail next still reaches the next step",
         recipe({step::If{kCond, flow::Goto{"T"}, flow::Goto{"O"}, fail(flow::Next{})}, step::Jump{}, step::Stop{},
                 step::Label{"T"}, step::Stop{}, step::Label{"O"}}),
         {}},
        {"if: every flow stops",
         recipe({step::If{kCond, flow::Stop{}, flow::Stop{"x"}, fail(flow::Stop{})}, step::Jump{}}),
         {"Step 2 never run: nothing leads to them"}},
        {"if: a flow to a missing label leads nowhere",
         recipe({step::If{kCond, flow::Goto{"Nope"}, flow::Stop{}, fail(flow::Stop{})}, step::Jump{}}),
         {"Step 2 never run: nothing leads to them"}},
        {"if: only the on_fail flow reaches a label",
         recipe({step::If{kCond, flow::Stop{}, flow::Stop{}, fail(flow::Goto{"F"})}, step::Jump{}, step::Label{"F"}}),
         {"Step 2 never run: nothing leads to them"}},
        {"switch: each case and otherwise",
         recipe({step::Switch{"B", {Case{"a", flow::Goto{"A"}}, Case{"b", flow::Stop{}}}, flow::Stop{}},
                 step::Jump{}, step::Label{"A"}}),
         {"Step 2 never run: nothing leads to them"}},
        {"switch: a case going next reaches the next step",
         recipe({step::Switch{"B", {Case{"a", flow::Stop{}}, Case{"b", flow::Next{}}}, flow::Goto{"Z"}},
                 step::Jump{}, step::Stop{}, step::Label{"Z"}}),
         {}},
        {"switch without cases follows otherwise",
         recipe({step::Switch{"B", {}, flow::Goto{"Z"}}, step::Jump{}, step::Label{"Z"}}),
         {"Step 2 never run: nothing leads to them"}},
        {"click_text, wait_until and read go on and follow on_fail",
         recipe({step::ClickText{"B", "go", Button::left, 1, 5000, fail(flow::Goto{"F1"})}, step::Stop{},
                 step::Label{"F1"}, step::WaitUntil{kCond, 0, 500, fail(flow::Goto{"F2"})}, step::Stop{},
                 step::Label{"F2"}, step::Read{"B", "v", fail(flow::Goto{"F3"})}, step::Stop{}, step::Label{"F3"}}),
         {}},
    });
}

TEST(RecipeWarnings, WatchersStartPathsOfTheirOwn) {
    expect_rows({
        {"a watcher going to a label reaches it",
         recipe({step::Stop{}, step::Label{"A"}, step::Jump{}}, {watcher_to(flow::Goto{"A"})}), {}},
        {"watchers that go next, stop or to a missing label reach nothing",
         recipe({step::Stop{}, step::Label{"A"}, step::Jump{}},
                {watcher_to(flow::Next{}), watcher_to(flow::Stop{}), watcher_to(flow::Goto{"a"})}),
         {"Steps 2 to 3 never run: nothing goes to “A”"}},
        {"each watcher starts its own path",
         recipe({step::Stop{}, step::Label{"A"}, step::Stop{}, step::Label{"B"}, step::Stop{}, step::Label{"C"}},
                {watcher_to(flow::Goto{"C"}), watcher_to(flow::Goto{"A"})}),
         {"Steps 4 to 5 never run: nothing goes to “B”"}},
    });
}

TEST(RecipeWarnings, EnterStepsNeedAVariableSomethingSaves) {
    expect_rows({
        {"a later read saves it",
         recipe({step::Enter{"code", 0, true}, step::Read{"B", "code", {}}}), {}},
        {"names are compared byte for byte",
         recipe({step::Enter{"Code", 0, false}, step::SetVar{"code", 1}}),
         {"Step 1 enters “Code”, but nothing saves a value by that name"}},
        {"set_var and add_var save it",
         recipe({step::SetVar{"a", 1}, step::AddVar{"b", 1}, step::Enter{"a", 0, false}, step::Enter{"b", 0, false}}),
         {}},
        {"a step that saves counts even when it is never run",
         recipe({step::Enter{"x", 0, false}, step::Stop{}, step::SetVar{"x", 1}}),
         {"Step 3 never run: nothing leads to them"}},
        {"unreached steps first, then variables, each in step order",
         recipe({step::Enter{"p", 0, false}, step::Stop{}, step::Enter{"q", 0, false}, step::Enter{"", 0, false}}),
         {"Steps 3 to 4 never run: nothing leads to them",
          "Step 1 enters “p”, but nothing saves a value by that name",
          "Step 3 enters “q”, but nothing saves a value by that name",
          "Step 4 enters “”, but nothing saves a value by that name"}},
        {"a watcher's variable does not save it",
         recipe({step::Enter{"v", 0, false}}, {watcher_to(flow::Next{})}),
         {"Step 1 enters “v”, but nothing saves a value by that name"}},
    });
}

TEST(RecipeWarnings, LongRecipesNeitherRecurseNorSlowDown) {
    // A chain of forward gotos through 200,000 steps, then one step nothing reaches.
    std::vector<Step> steps;
    constexpr int kLinks = 100000;
    for (int i = 0; i < kLinks; ++i) {
        steps.push_back(step::Goto{std::to_string(i)});
        steps.push_back(step::Label{std::to_string(i)});
    }
    steps.push_back(step::Stop{});
    steps.push_back(step::Jump{});
    EXPECT_EQ(recipe_warnings(recipe(std::move(steps))),
              (Lines{"Step 200002 never run: nothing leads to them"}));
}

TEST(RecipeReport, CarriesProblemsWithKeyNamesAndWarnings) {
    const Recipe r = recipe({step::Goto{"Nope"}, step::Key{"spacebar", 80}, step::Enter{"v", 0, false}});
    const RecipeReport report = recipe_report(r);
    EXPECT_EQ(report.errors, (Lines{"Step 1: label “Nope” doesn’t exist", "Step 2: unknown key “spacebar”"}));
    EXPECT_EQ(report.warnings, (Lines{"Steps 2 to 3 never run: nothing leads to them",
                                      "Step 3 enters “v”, but nothing saves a value by that name"}));
}

TEST(RecipeTargetName, TakesTheRecipesTargetUnlessBlank) {
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "Roblox"}, {"", "Roblox"},           {"   ", "Roblox"},
        {"\t\n", "Roblox"},       {" Terminal ", " Terminal "}, {"roblox", "roblox"},
    };
    for (const auto& [target, expected] : cases) {
        SCOPED_TRACE(target.value_or("(none)"));
        Recipe r;
        r.target = target;
        EXPECT_EQ(recipe_target_name(r, "Roblox"), expected);
    }
}

}  // namespace
}  // namespace vornik
