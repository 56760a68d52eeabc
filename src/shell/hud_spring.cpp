#include "shell/hud_spring.h"

#include <algorithm>
#include <cmath>

namespace vornik::shell {
namespace {

constexpr double kStiffness = 273.39624379748915;  // (2π / 0.38 s)²
constexpr double kDamping = 26.45551708286142;     // 2 × 0.8 × √stiffness
constexpr double kStep = 1.0 / 240;
constexpr double kMaxTickTime = 0.05;
constexpr double kSettleDistance = 0.2;
constexpr double kSettleSpeed = 4;

}  // namespace

bool HudSpring::settled_enough() const {
    return std::abs(shown_width - target_width) < kSettleDistance && std::abs(speed) < kSettleSpeed;
}

HudSpring::Request HudSpring::request(double width, bool visible) {
    target_width = std::isnan(width) ? kHudMinContent : std::max(width, kHudMinContent);
    if (!visible) {
        shown_width = target_width;
        speed = 0;
        moving = false;
        return Request::jumped;
    }
    if (!moving && !settled_enough()) {
        moving = true;
        return Request::started;
    }
    return Request::retargeted;
}

bool HudSpring::tick(double elapsed_s) {
    if (!moving) return true;
    double dt = std::min(std::max(elapsed_s, 0.0), kMaxTickTime);
    while (dt > 0) {
        const double h = std::min(dt, kStep);
        dt -= h;
        speed += h * ((target_width - shown_width) * kStiffness - speed * kDamping);
        shown_width += h * speed;
    }
    if (settled_enough()) {
        shown_width = target_width;
        speed = 0;
        moving = false;
        return true;
    }
    return false;
}

double HudSpring::glass_width() const { return std::max(shown_width, kHudMinContent); }

double HudSpring::panel_width() const {
    const double glass = glass_width();
    const double content = moving ? std::max(glass, target_width) + 24 : glass;
    return content + 2 * kHudMargin;
}

}  // namespace vornik::shell
