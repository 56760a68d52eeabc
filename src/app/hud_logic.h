// The HUD panel's width spring and geometry, without the toolkit: the shell keeps one HudSpring,
// calls request_width for each width the page asks for and tick from its animation timer, and
// sets the window and the glass to what hud_geometry gives.
#pragma once

#include <chrono>
#include <optional>

namespace vornik::app {

// The logo alone.
inline constexpr double kHudMinWidth = 40;
inline constexpr double kHudPanelHeight = 52;
inline constexpr double kHudGlassHeight = 40;
inline constexpr double kHudGlassInsetX = 6, kHudGlassInsetY = 6;
inline constexpr double kHudGlassRadius = 20;
// Room for the spring's overshoot while it moves.
inline constexpr double kHudMovingSlack = 24;
inline constexpr double kHudPanelExtra = 12;
// A period of 0.38 s: (2 pi / 0.38)^2; damping ratio 0.8: 2 * 0.8 * sqrt(stiffness).
inline constexpr double kSpringStiffness = 273.39624379748915;
inline constexpr double kSpringDamping = 26.45551708286142;
inline constexpr double kSpringStep = 1.0 / 240;
inline constexpr double kSpringTimerEvery = 1.0 / 120;
// A stalled main loop never makes the spring jump further than this.
inline constexpr double kSpringMaxTick = 0.05;
inline constexpr double kSettleDistance = 0.2;
inline constexpr double kSettleSpeed = 4;
// The panel is resized only when its width changes by more than this.
inline constexpr double kHudResizeTolerance = 0.01;

using HudClock = std::chrono::steady_clock;

struct HudGeometry {
    double panel_width = 0;  // the panel's height is kHudPanelHeight; its origin stays
    double glass_width = 0;  // the glass's frame is (6, 6, glass_width, 40)
    bool operator==(const HudGeometry&) const = default;
};

// What the shell does after a request or a tick.
enum class HudAction {
    none,         // nothing changes on screen
    fit_settled,  // set the frames from hud_geometry(settled); after a tick also stop the timer
    fit_moving,   // set the frames from hud_geometry(moving)
    start_timer,  // set the frames from hud_geometry(moving) and start the 1/120 s timer
};

struct HudSpring {
    double shown_width = kHudMinWidth;
    double speed = 0;
    double target_width = kHudMinWidth;
    std::optional<HudClock::time_point> last_tick;  // none while idle

    bool settled() const;
    // A new width from the page (points); below 40 or not a number gives 40.
    HudAction request_width(double width, bool panel_visible, HudClock::time_point now);
    // One timer tick.
    HudAction tick(HudClock::time_point now);
};

HudGeometry hud_geometry(const HudSpring& spring, bool settled);

// Whether the panel must be resized from `current` to `wanted`.
bool hud_needs_resize(double current, double wanted);

}  // namespace vornik::app
