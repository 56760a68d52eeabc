#include "desktop/windows.h"

#include <algorithm>
#include <set>

#include "core/text.h"

namespace vornik {
namespace {

char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool large_enough(const Rect& r) { return r.w >= kMinGameWidth && r.h >= kMinGameHeight; }

double area(const Rect& r) { return r.w * r.h; }

}  // namespace

bool name_in_list(std::string_view name, std::span<const std::string> names) {
    return std::ranges::any_of(names, [&](const std::string& n) {
        return n.size() == name.size() &&
               std::ranges::equal(n, name, [](char a, char b) { return fold_ascii(a) == fold_ascii(b); });
    });
}

std::optional<WindowInfo> find_game_window(PlatformWindows& platform, std::span<const std::string> names) {
    std::optional<WindowInfo> best;
    for (WindowInfo& w : platform.list_windows(true)) {
        if (!name_in_list(w.owner_name, names) || w.layer != 0 || !large_enough(w.bounds)) continue;
        // `>=`: on equal areas the window further back wins.
        if (!best || area(w.bounds) >= area(best->bounds)) best = std::move(w);
    }
    return best;
}

std::optional<int32_t> find_game_pid(PlatformWindows& platform, std::span<const std::string> names) {
    for (const WindowInfo& w : platform.list_windows(false))
        if (name_in_list(w.owner_name, names)) return w.pid;
    return std::nullopt;
}

std::optional<int32_t> front_app_pid(PlatformWindows& platform) {
    if (auto pid = platform.focused_app_pid()) return pid;
    for (const WindowInfo& w : platform.list_windows(true))
        if (w.layer == 0) return w.pid;
    return std::nullopt;
}

std::vector<RunningApp> list_running_apps(PlatformWindows& platform) {
    int32_t own = platform.own_process().pid;
    std::vector<WindowInfo> on_screen = platform.list_windows(true);
    auto shows_window = [&](int32_t pid) {
        return std::ranges::any_of(on_screen, [&](const WindowInfo& w) {
            return w.pid == pid && w.layer == 0 && large_enough(w.bounds);
        });
    };
    // An application is a process with an ordinary window; its name is that of its first one.
    std::vector<RunningApp> apps;
    std::set<int32_t> seen;
    for (const WindowInfo& w : platform.list_windows(false)) {
        if (w.layer != 0 || w.pid == own || w.owner_name.empty() || !seen.insert(w.pid).second) continue;
        apps.push_back({w.owner_name, shows_window(w.pid)});
    }
    std::vector<std::pair<std::string, RunningApp>> keyed;
    keyed.reserve(apps.size());
    for (RunningApp& a : apps) keyed.emplace_back(lowercase_full(a.name), std::move(a));
    std::ranges::stable_sort(keyed, [](const auto& a, const auto& b) {
        if (a.second.has_window != b.second.has_window) return a.second.has_window;
        return a.first < b.first;  // byte order; a prefix sorts first
    });
    std::vector<RunningApp> out;
    for (auto& [key, app] : keyed) {
        if (!out.empty() && out.back().name == app.name) continue;
        out.push_back(std::move(app));
    }
    return out;
}

Permissions check_permissions(PlatformWindows& platform) { return platform.permissions(); }

bool activate_app(PlatformWindows& platform, int32_t pid) {
    std::optional<WindowInfo> best;
    bool best_on_screen = false;
    std::vector<WindowInfo> on_screen = platform.list_windows(true);
    for (WindowInfo& w : platform.list_windows(false)) {
        if (w.pid != pid || w.layer != 0) continue;
        bool shown = std::ranges::any_of(on_screen, [&](const WindowInfo& s) { return s.window_id == w.window_id; });
        // Prefer a window on screen, then the largest.
        if (!best || (shown && !best_on_screen) ||
            (shown == best_on_screen && area(w.bounds) > area(best->bounds))) {
            best = std::move(w);
            best_on_screen = shown;
        }
    }
    return best && platform.activate_window(best->window_id);
}

}  // namespace vornik
