// The HUD panel's width spring: pure state and arithmetic, driven by the HUD window's timer.
// Kept apart from GTK so that the window code only asks it what to do next.
#pragma once

#include <optional>

namespace vornik::shell {

inline constexpr double kHudHeight = 52;
inline constexpr double kHudMargin = 6;       // glass inset on every side
inline constexpr double kHudMinContent = 40;  // the logo alone
inline constexpr double kHudGlassHeight = 40;
inline constexpr double kHudGlassRadius = 20;
inline constexpr int kHudTickMs = 8;  // about 1/120 s

struct HudSpring {
    double shown_width = kHudMinContent;
    double speed = 0;
    double target_width = kHudMinContent;
    bool moving = false;  // a timer runs

    // What the window must do after a width request.
    enum class Request { jumped, started, retargeted };
    Request request(double width, bool visible);
    // Advances by `elapsed_s` (a late tick counts 0.05 s at most). True when it settled, which
    // ends the timer.
    bool tick(double elapsed_s);

    // The glass width and the panel's outer width for the present state.
    double glass_width() const;
    double panel_width() const;

    bool settled_enough() const;
};

}  // namespace vornik::shell
