#include "shell/hud_spring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vornik::shell {
namespace {

constexpr double kTick = 1.0 / 120;

// Ticks until settled; gives the widest panel seen on the way and the number of ticks.
std::pair<double, int> run_to_rest(HudSpring& s) {
    double widest = s.panel_width();
    int ticks = 0;
    while (!s.tick(kTick)) {
        widest = std::max(widest, s.panel_width());
        if (++ticks > 10000) break;
    }
    return {widest, ticks};
}

TEST(HudSpring, RequestsWhileHiddenJumpAndNeverGoBelowTheLogo) {
    const std::pair<double, double> cases[] = {
        {188, 200},  // width + 12
        {20, 52},    // the logo alone
        {-50, 52},
        {std::numeric_limits<double>::quiet_NaN(), 52},
    };
    for (const auto& [width, panel] : cases) {
        HudSpring s;
        EXPECT_EQ(s.request(width, false), HudSpring::Request::jumped) << width;
        EXPECT_FALSE(s.moving);
        EXPECT_EQ(s.panel_width(), panel) << width;
    }
}

TEST(HudSpring, VisibleRequestMovesWiderThanTheTargetThenSettlesAtWidthPlus12) {
    HudSpring s;
    ASSERT_EQ(s.request(200, true), HudSpring::Request::started);
    EXPECT_TRUE(s.moving);
    EXPECT_EQ(s.panel_width(), 200 + 36);  // max(shown 40, target 200) + 24 + 12
    auto [widest, ticks] = run_to_rest(s);
    EXPECT_GE(widest, 236);
    EXPECT_GT(ticks, 10);
    EXPECT_LT(ticks, 240);  // well within two seconds
    EXPECT_FALSE(s.moving);
    EXPECT_EQ(s.shown_width, 200);
    EXPECT_EQ(s.panel_width(), 212);
    EXPECT_EQ(s.glass_width(), 200);
}

TEST(HudSpring, SmallChangesAndRetargetsStartNoSecondMovement) {
    HudSpring s;
    EXPECT_EQ(s.request(40.1, true), HudSpring::Request::retargeted);  // within the settle limits
    EXPECT_FALSE(s.moving);
    EXPECT_EQ(s.shown_width, 40);

    ASSERT_EQ(s.request(300, true), HudSpring::Request::started);
    for (int i = 0; i < 5; ++i) s.tick(kTick);
    EXPECT_EQ(s.request(120, true), HudSpring::Request::retargeted);
    EXPECT_TRUE(s.moving);
    run_to_rest(s);
    EXPECT_EQ(s.panel_width(), 132);
}

TEST(HudSpring, HidingDuringAMovementJumpsAndTheNextTickEndsTheTimer) {
    HudSpring s;
    s.request(300, true);
    s.tick(kTick);
    EXPECT_EQ(s.request(150, false), HudSpring::Request::jumped);
    EXPECT_TRUE(s.tick(kTick));
    EXPECT_EQ(s.panel_width(), 162);
}

TEST(HudSpring, ALateTickMovesAtMostFiftyMilliseconds) {
    HudSpring late, capped;
    late.request(300, true);
    capped.request(300, true);
    late.tick(1.0);
    capped.tick(0.05);
    EXPECT_EQ(late.shown_width, capped.shown_width);
    EXPECT_EQ(late.speed, capped.speed);
    EXPECT_LT(late.shown_width, 300);
    HudSpring backwards;
    backwards.request(300, true);
    backwards.tick(-1);  // a clock that went back moves nothing
    EXPECT_EQ(backwards.shown_width, 40);
}

}  // namespace
}  // namespace vornik::shell
