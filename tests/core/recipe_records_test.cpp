#include <gtest/gtest.h>

#include "core/recipe.h"

namespace vornik {
namespace {

TEST(RecipeRecords, DefaultsMatchAFreshRecipe) {
    Recipe r;
    EXPECT_EQ(r.version, 1u);
    EXPECT_FALSE(r.target.has_value());
    EXPECT_EQ(r.limits, (Limits{7200, 500, 600}));
    Watcher w;
    EXPECT_EQ(w.every_ms, 1000u);
    EXPECT_EQ(w.cooldown_ms, 30000u);
    step::ClickText ct;
    EXPECT_EQ(ct.timeout_ms, 5000u);
    EXPECT_EQ(ct.count, 1u);
    EXPECT_TRUE(std::holds_alternative<flow::Next>(ct.on_fail.then));
    EXPECT_EQ(step::Key{}.hold_ms, 80u);
    EXPECT_EQ(step::Drag{}.ms, 250u);
    EXPECT_EQ(step::WaitUntil{}.every_ms, 500u);
    EXPECT_EQ(cond::Color{}.tolerance, 24);
}

TEST(RecipeRecords, StepKindOrderMatchesVariantIndex) {
    EXPECT_STREQ(Step{step::Label{}}.kind_name(), "label");
    EXPECT_STREQ(Step{step::WaitUntil{}}.kind_name(), "wait_until");
    EXPECT_STREQ(Step{step::Stop{}}.kind_name(), "stop");
    EXPECT_EQ(std::variant_size_v<Step::Kind>, kStepKinds.size());
}

TEST(RecipeRecords, NestedNotConditionsCopyDeeply) {
    Cond inner = cond::TextContains{"hp", "low"};
    Cond c = cond::Not{Cond{cond::Not{inner}}};
    Cond copy = clone_cond(c);
    ASSERT_EQ(copy, c);
    // Changing the innermost condition of the copy leaves the original alone.
    auto& level1 = std::get<cond::Not>(copy.v);
    auto& level2 = std::get<cond::Not>(level1.cond->v);
    std::get<cond::TextContains>(level2.cond->v).text = "high";
    EXPECT_NE(copy, c);
    const auto& orig2 = std::get<cond::Not>(std::get<cond::Not>(c.v).cond->v);
    EXPECT_EQ(std::get<cond::TextContains>(orig2.cond->v).text, "low");
}

}  // namespace
}  // namespace vornik
