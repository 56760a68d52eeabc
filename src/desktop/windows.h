// The host's window queries: the target's window and process, the frontmost application,
// the running applications, and bringing an application to the front.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform_windows.h"

namespace vornik {

// A window this small is never the game's main window.
inline constexpr double kMinGameWidth = 200;
inline constexpr double kMinGameHeight = 150;

// The same length in bytes and equal after folding ASCII A-Z only.
bool name_in_list(std::string_view name, std::span<const std::string> names);

// The target's largest ordinary on-screen window of at least 200 x 150; of two equally large
// ones the later (further back) one.
std::optional<WindowInfo> find_game_window(PlatformWindows& platform, std::span<const std::string> names);

// The process of the first window of the target, on screen or not.
std::optional<int32_t> find_game_pid(PlatformWindows& platform, std::span<const std::string> names);

// The focused application's process, else the owner of the frontmost ordinary window.
std::optional<int32_t> front_app_pid(PlatformWindows& platform);

struct RunningApp {
    std::string name;
    bool has_window = false;  // an ordinary on-screen window of at least 200 x 150
    bool operator==(const RunningApp&) const = default;
};

// Applications with ordinary windows, this program left out: those with a window first, each
// group by lower-cased name, the same name with the same `has_window` listed once.
std::vector<RunningApp> list_running_apps(PlatformWindows& platform);

Permissions check_permissions(PlatformWindows& platform);

// Brings the process's best window to the front, a minimised one included; false when it has
// no window or the desktop refused.
bool activate_app(PlatformWindows& platform, int32_t pid);

}  // namespace vornik
