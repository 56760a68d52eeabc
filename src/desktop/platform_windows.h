// The desktop's windows and processes as the host's window queries need them.
// Implemented on X11 in src/desktop/x11/x11_windows.cpp; unit tests use a fake.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/recipe.h"

namespace vornik {

// One window of the window list.
struct WindowInfo {
    std::string owner_name;  // the application's name (WM_CLASS class on X11)
    Rect bounds;             // the client area in screen points, origin top left of the screen
    int32_t pid = 0;
    int32_t window_id = 0;
    int32_t layer = 0;  // 0: an ordinary application window
    bool operator==(const WindowInfo&) const = default;
};

struct Permissions {
    bool accessibility = false;     // input may be posted
    bool input_monitoring = false;  // the user's input may be watched
    bool screen_recording = false;  // windows may be captured
    bool operator==(const Permissions&) const = default;
};

// Facts about this program's own process, for the diagnostics text.
struct ProcessFacts {
    int32_t pid = 0;
    int32_t responsible_pid = 0;  // the process that started this one
    std::string exe;              // empty when unknown
};

class PlatformWindows {
public:
    virtual ~PlatformWindows() = default;

    // Front to back. Windows whose process cannot be told are left out. On-screen windows are
    // mapped and not minimised; `all` adds unmapped and minimised ones.
    virtual std::vector<WindowInfo> list_windows(bool on_screen_only) = 0;
    // The process of the application that has the focus, when the desktop can tell.
    virtual std::optional<int32_t> focused_app_pid() = 0;
    // Brings the window to the front (un-minimising it) and gives it the focus; false when the
    // request could not be made.
    virtual bool activate_window(int32_t window_id) = 0;
    virtual Permissions permissions() = 0;
    virtual bool can_post_events() = 0;
    virtual ProcessFacts own_process() = 0;
};

}  // namespace vornik
