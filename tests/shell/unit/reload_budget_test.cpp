#include <gtest/gtest.h>

#include "shell/reload_budget.h"

namespace vornik::shell {
namespace {

using namespace std::chrono_literals;

TEST(ReloadBudget, AFewReloadsAMinuteThenThePageStaysDownUntilTheStretchHasPassed) {
    ReloadBudget budget;
    const auto t0 = ReloadBudget::Clock::time_point{} + 1h;
    EXPECT_TRUE(budget.allow(t0));
    EXPECT_TRUE(budget.allow(t0 + 1s));
    EXPECT_TRUE(budget.allow(t0 + 2s));
    EXPECT_FALSE(budget.allow(t0 + 3s)) << "a page that keeps dying is not reloaded for ever";
    EXPECT_FALSE(budget.allow(t0 + 59s));
    EXPECT_TRUE(budget.allow(t0 + 60s)) << "the first reload left the stretch";
    EXPECT_FALSE(budget.allow(t0 + 60s + 500ms));
    EXPECT_TRUE(budget.allow(t0 + 10min)) << "a page that dies now and then is always loaded again";
    EXPECT_TRUE(budget.allow(t0 + 20min));
}

}  // namespace
}  // namespace vornik::shell
