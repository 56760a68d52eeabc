// The status pump: every 200 ms it looks at the target, the user's hands, the permissions and
// the input watch, sends "guard" to the pages when that changed, and places, shows and hides
// the HUD over the target's window. Also the `snapshot` and `allow` commands.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/shell.h"
#include "core/json.h"
#include "desktop/platform_windows.h"
#include "desktop/tap_state.h"

namespace vornik::app {

inline constexpr std::chrono::milliseconds kStatusPumpEvery{200};
inline constexpr double kHudHeight = 52;
// The HUD's bottom edge sits this far above the window's bottom edge; the
// window's left edge is 12 points from the glass, which starts 6 points inside the panel.
inline constexpr double kHudInset = 6;

struct StatusSnapshot {
    std::string target;
    bool open = false;
    bool focused = false;
    bool hands_off = false;
    bool accessibility = false;
    bool input_monitoring = false;
    bool screen_recording = false;
    bool tap = false;
    bool operator==(const StatusSnapshot&) const = default;
};

// The status now; stores `focused` into the input watch's game_frontmost.
StatusSnapshot status_snapshot(PlatformWindows& windows, TapState& tap, const std::string& target_name);

// The keys in the order of the record's fields.
json::Value status_value(const StatusSnapshot& status);
std::string write_status(const StatusSnapshot& status);

// `snapshot`: [status, phase payload]; the handler gives the payload of the current phase with
// message null and auto false.
json::Value snapshot_reply(const StatusSnapshot& status, json::Value phase_payload);

// `allow`: nothing to ask for on X11; answers null.
json::Value allow_command(std::string_view kind);

// The HUD's top-left corner over a window: 6 points inside its bottom-left corner.
std::pair<int, int> hud_position(const Rect& window);

// What the pump reads of the application state on each pass.
struct PumpSources {
    std::function<std::string()> target_name;  // target_name(app)
    std::function<bool()> phase_is_idle;       // the phase under the run lock is idle
    std::function<double()> hud_width;         // App::hud_width
};

// One pass after another; keeps what the pump remembers between passes.
class StatusPump {
public:
    StatusPump(Shell& shell, PlatformWindows& windows, std::shared_ptr<TapState> tap, PumpSources sources);

    // One look at the desktop and what follows from it.
    void pass();
    // Passes for ever, kStatusPumpEvery apart (the thread body).
    [[noreturn]] void run(const std::function<void(std::chrono::milliseconds)>& sleep);

private:
    Shell& shell_;
    PlatformWindows& windows_;
    std::shared_ptr<TapState> tap_;
    PumpSources sources_;
    std::optional<StatusSnapshot> last_sent_;
    bool shown_ = false;
    bool placed_ = false;
    std::pair<int, int> last_position_{0, 0};
};

}  // namespace vornik::app
