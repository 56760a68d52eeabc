#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/hud_logic.h"

namespace vornik::app {
namespace {

using namespace std::chrono_literals;

class HudSpringTest : public ::testing::Test {
protected:
    // Ticks every 1/120 s until the spring settles; gives the number of ticks, or -1.
    int run_until_settled(int max_ticks = 2000) {
        for (int i = 1; i <= max_ticks; ++i) {
            now += std::chrono::microseconds(8333);
            HudAction a = spring.tick(now);
            if (a == HudAction::fit_settled) return i;
            EXPECT_EQ(a, HudAction::fit_moving);
            HudGeometry g = hud_geometry(spring, false);
            // The moving panel leaves room for the overshoot: never narrower than the glass.
            EXPECT_GE(g.panel_width, g.glass_width + 36 - 1e-9);
            max_shown = std::max(max_shown, spring.shown_width);
        }
        return -1;
    }
    HudSpring spring;
    HudClock::time_point now{std::chrono::seconds(1000)};
    double max_shown = 0;
};

TEST_F(HudSpringTest, StartsAtTheLogosWidth) {
    EXPECT_EQ(hud_geometry(spring, true), (HudGeometry{52, 40}));
    EXPECT_TRUE(spring.settled());
}

TEST_F(HudSpringTest, ARequestWhileHiddenJumps) {
    EXPECT_EQ(spring.request_width(188, false, now), HudAction::fit_settled);
    EXPECT_EQ(spring.shown_width, 188);
    EXPECT_EQ(spring.speed, 0);
    EXPECT_FALSE(spring.last_tick);
    EXPECT_EQ(hud_geometry(spring, true), (HudGeometry{200, 188}));
}

TEST_F(HudSpringTest, WidthsBelowTheLogoOrNotANumberGive40) {
    for (double w : {20.0, -5.0, 0.0, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()}) {
        HudSpring s;
        s.shown_width = 100;
        EXPECT_EQ(s.request_width(w, false, now), HudAction::fit_settled) << w;
        EXPECT_EQ(s.target_width, 40) << w;
        EXPECT_EQ(hud_geometry(s, true), (HudGeometry{52, 40})) << w;
    }
}

TEST_F(HudSpringTest, AVisibleRequestAnimatesAndSettlesWithinItsLimits) {
    EXPECT_EQ(spring.request_width(200, true, now), HudAction::start_timer);
    ASSERT_TRUE(spring.last_tick);
    // Before the first tick: the panel is max(shown, 40, target) + 36 wide, the glass at 40.
    EXPECT_EQ(hud_geometry(spring, false), (HudGeometry{236, 40}));
    int ticks = run_until_settled();
    ASSERT_GT(ticks, 0);
    // A period of 0.38 s with damping 0.8 settles in well under a second, after a small overshoot.
    EXPECT_LT(ticks, 120);
    EXPECT_GT(max_shown, 200);
    EXPECT_LT(max_shown, 210);
    EXPECT_EQ(spring.shown_width, 200);
    EXPECT_EQ(spring.speed, 0);
    EXPECT_FALSE(spring.last_tick);
    EXPECT_EQ(hud_geometry(spring, true), (HudGeometry{212, 200}));
}

TEST_F(HudSpringTest, ARequestWithinTheSettleLimitsOnlyMovesTheTarget) {
    EXPECT_EQ(spring.request_width(40.1, true, now), HudAction::none);
    EXPECT_EQ(spring.target_width, 40.1);
    EXPECT_EQ(spring.shown_width, 40);
    EXPECT_FALSE(spring.last_tick);
}

TEST_F(HudSpringTest, ASecondRequestDuringAMovementRetargetsTheSameTimer) {
    ASSERT_EQ(spring.request_width(200, true, now), HudAction::start_timer);
    for (int i = 0; i < 5; ++i) spring.tick(now += 8ms);
    EXPECT_EQ(spring.request_width(120, true, now), HudAction::none);
    EXPECT_EQ(spring.target_width, 120);
    ASSERT_GT(run_until_settled(), 0);
    EXPECT_EQ(spring.shown_width, 120);
}

TEST_F(HudSpringTest, AHiddenRequestDuringAMovementJumpsAndTheNextTickStopsTheTimer) {
    ASSERT_EQ(spring.request_width(200, true, now), HudAction::start_timer);
    for (int i = 0; i < 5; ++i) spring.tick(now += 8ms);
    EXPECT_EQ(spring.request_width(300, false, now), HudAction::fit_settled);
    EXPECT_EQ(spring.shown_width, 300);
    EXPECT_FALSE(spring.last_tick);
    // The timer still fires once; it finds the spring settled (1/120 s of a spring at rest).
    EXPECT_EQ(spring.tick(now += 8ms), HudAction::fit_settled);
    EXPECT_EQ(spring.shown_width, 300);
}

TEST_F(HudSpringTest, ALateTickMovesTheSpringBy50msOnly) {
    ASSERT_EQ(spring.request_width(200, true, now), HudAction::start_timer);
    HudSpring late = spring, stepped = spring;
    late.tick(now + 1s);
    // Fifty milliseconds in twelve steps of 1/240 s.
    stepped.tick(now + 50ms);
    EXPECT_DOUBLE_EQ(late.shown_width, stepped.shown_width);
    EXPECT_DOUBLE_EQ(late.speed, stepped.speed);
    EXPECT_LT(late.shown_width, 100);  // far from the target: no jump
}

TEST_F(HudSpringTest, AClockThatGoesBackMovesNothing) {
    ASSERT_EQ(spring.request_width(200, true, now), HudAction::start_timer);
    spring.tick(now + 20ms);
    HudSpring before = spring;
    EXPECT_EQ(spring.tick(now), HudAction::fit_moving);
    EXPECT_EQ(spring.shown_width, before.shown_width);
    EXPECT_EQ(spring.speed, before.speed);
}

TEST_F(HudSpringTest, ATickWithoutALastTickTakesOneTimerInterval) {
    spring.target_width = 200;
    HudSpring reference = spring;
    reference.last_tick = now;
    spring.tick(now + 1s);
    reference.tick(now + std::chrono::nanoseconds(8333333));
    EXPECT_NEAR(spring.shown_width, reference.shown_width, 1e-6);
}

TEST(HudGeometry, ResizesOnlyForChangesOverAHundredthOfAPoint) {
    EXPECT_FALSE(hud_needs_resize(212, 212.005));
    EXPECT_TRUE(hud_needs_resize(212, 212.02));
    EXPECT_TRUE(hud_needs_resize(212, 52));
}

}  // namespace
}  // namespace vornik::app
