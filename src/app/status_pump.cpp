#include "app/status_pump.h"

#include <cmath>
#include <limits>

#include "desktop/windows.h"

namespace vornik::app {
namespace {

int to_point(double v) {
    if (!std::isfinite(v)) return 0;
    double r = std::round(v);
    if (r <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (r >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(r);
}

}  // namespace

StatusSnapshot status_snapshot(PlatformWindows& windows, TapState& tap, const std::string& target_name) {
    StatusSnapshot s;
    Permissions permissions = check_permissions(windows);
    std::vector<std::string> names{target_name};
    std::optional<int32_t> pid = find_game_pid(windows, names);
    s.open = pid.has_value();
    if (pid) {
        // The input watch follows the focus; the desktop is asked only while it cannot tell.
        int64_t watched = tap.front_pid.load(std::memory_order_acquire);
        std::optional<int32_t> front;
        if (watched == kFrontUnknown)
            front = front_app_pid(windows);
        else if (watched >= 0)
            front = static_cast<int32_t>(watched);
        s.focused = front && *front == *pid;
    }
    tap.game_frontmost.store(s.focused, std::memory_order_relaxed);
    s.target = target_name;
    s.hands_off = tap.idle_ms() >= kHandsOffMs;
    s.accessibility = permissions.accessibility;
    s.input_monitoring = permissions.input_monitoring;
    s.screen_recording = permissions.screen_recording;
    s.tap = tap.tap_running.load(std::memory_order_relaxed);
    return s;
}

json::Value status_value(const StatusSnapshot& s) {
    return json::Value(json::Object{{"target", s.target},
                                    {"open", s.open},
                                    {"focused", s.focused},
                                    {"hands_off", s.hands_off},
                                    {"accessibility", s.accessibility},
                                    {"input_monitoring", s.input_monitoring},
                                    {"screen_recording", s.screen_recording},
                                    {"tap", s.tap}});
}

std::string write_status(const StatusSnapshot& status) { return json::to_compact(status_value(status)); }

json::Value snapshot_reply(const StatusSnapshot& status, json::Value phase_payload) {
    return json::Value(json::Array{status_value(status), std::move(phase_payload)});
}

json::Value allow_command(std::string_view) { return json::Value(nullptr); }

std::pair<int, int> hud_position(const Rect& window) {
    return {to_point(window.x + 12 - kHudInset), to_point(window.y + window.h - kHudHeight - kHudInset)};
}

StatusPump::StatusPump(Shell& shell, PlatformWindows& windows, std::shared_ptr<TapState> tap, PumpSources sources)
    : shell_(shell), windows_(windows), tap_(std::move(tap)), sources_(std::move(sources)) {}

void StatusPump::pass() {
    std::string target = sources_.target_name();
    StatusSnapshot status = status_snapshot(windows_, *tap_, target);
    if (!last_sent_ || *last_sent_ != status) {
        shell_.emit("guard", status_value(status));
        last_sent_ = status;
    }
    bool idle = sources_.phase_is_idle();
    std::vector<std::string> names{target};
    std::optional<WindowInfo> window = find_game_window(windows_, names);
    bool show = window && (status.focused || !idle);
    if (show) {
        std::pair<int, int> position = hud_position(window->bounds);
        if (!placed_ || position != last_position_) {
            shell_.set_window_position(kHudWindow, position.first, position.second);
            placed_ = true;
            last_position_ = position;
        }
        double width = sources_.hud_width();
        std::lock_guard lock(tap_->hud_mutex);
        tap_->hud_rect = Rect{double(position.first), double(position.second), width, kHudHeight};
    } else {
        std::lock_guard lock(tap_->hud_mutex);
        tap_->hud_rect.reset();
    }
    if (show != shown_) {
        // The page would otherwise keep its hover look until the pointer next enters.
        if (!show) shell_.emit_to(kHudWindow, "hud-hover", json::Value(false));
        shell_.run_on_main([&shell = shell_, show] { shell.hud_set_visible(show); });
    }
    shown_ = show;
}

void StatusPump::run(const std::function<void(std::chrono::milliseconds)>& sleep) {
    while (true) {
        pass();
        sleep(kStatusPumpEvery);
    }
}

}  // namespace vornik::app
