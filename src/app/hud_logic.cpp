#include "app/hud_logic.h"

#include <algorithm>
#include <cmath>

namespace vornik::app {

bool HudSpring::settled() const {
    return std::abs(shown_width - target_width) < kSettleDistance && std::abs(speed) < kSettleSpeed;
}

HudAction HudSpring::request_width(double width, bool panel_visible, HudClock::time_point now) {
    // std::max would keep a NaN that comes first.
    target_width = width > kHudMinWidth ? width : kHudMinWidth;
    if (!panel_visible) {
        shown_width = target_width;
        speed = 0;
        last_tick.reset();
        return HudAction::fit_settled;
    }
    if (!last_tick && !settled()) {
        last_tick = now;
        return HudAction::start_timer;
    }
    return HudAction::none;
}

HudAction HudSpring::tick(HudClock::time_point now) {
    double dt = kSpringTimerEvery;
    if (last_tick) dt = now > *last_tick ? std::chrono::duration<double>(now - *last_tick).count() : 0;
    last_tick = now;
    dt = std::min(dt, kSpringMaxTick);
    while (dt > 0) {
        double h = std::min(dt, kSpringStep);
        dt -= h;
        speed += h * ((target_width - shown_width) * kSpringStiffness - speed * kSpringDamping);
        shown_width += h * speed;
    }
    if (settled()) {
        shown_width = target_width;
        speed = 0;
        last_tick.reset();
        return HudAction::fit_settled;
    }
    return HudAction::fit_moving;
}

HudGeometry hud_geometry(const HudSpring& spring, bool settled) {
    double glass = std::max(spring.shown_width, kHudMinWidth);
    double content = settled ? glass : std::max(glass, spring.target_width) + kHudMovingSlack;
    return {content + kHudPanelExtra, glass};
}

bool hud_needs_resize(double current, double wanted) { return std::abs(current - wanted) > kHudResizeTolerance; }

}  // namespace vornik::app
