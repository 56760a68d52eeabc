// The host's live state and the thread that keeps it fresh: the target's window and process on
// every pass, the watched boxes' texts every 700 ms, the frame fingerprint every 5 s on request.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/doorbell.h"
#include "core/host.h"
#include "core/time.h"
#include "desktop/platform_capture.h"
#include "desktop/platform_windows.h"
#include "desktop/text_engine.h"

namespace vornik {

// Two boxes are one entry only when all four numbers are bitwise equal.
struct BoxKey {
    uint64_t x = 0, y = 0, w = 0, h = 0;
    static BoxKey of(const Rect& r) {
        return {std::bit_cast<uint64_t>(r.x), std::bit_cast<uint64_t>(r.y), std::bit_cast<uint64_t>(r.w),
                std::bit_cast<uint64_t>(r.h)};
    }
    bool operator==(const BoxKey&) const = default;
};

struct BoxKeyHash {
    size_t operator()(const BoxKey& k) const {
        uint64_t h = 0xcbf29ce484222325ull;
        for (uint64_t v : {k.x, k.y, k.w, k.h}) h = (h ^ v) * 0x100000001b3ull;
        return static_cast<size_t>(h);
    }
};

struct WatchEntry {
    Rect box_rect;
    std::optional<std::vector<TextItem>> texts;  // none until read, and after a failed reading
};

struct GameWindowState {
    std::optional<WindowInfo> game_window;
    std::optional<int32_t> game_pid;
    bool operator==(const GameWindowState&) const = default;
};

struct LiveState {
    std::mutex watched_mutex;
    std::unordered_map<BoxKey, WatchEntry, BoxKeyHash> watched;

    std::mutex game_mutex;
    GameWindowState game;

    std::atomic<uint64_t> frame_hash{0};
    std::atomic<bool> frame_hash_on{false};
    std::atomic<bool> stop_requested{false};
    // Rung when the target's window or process changes; none: nobody is told.
    std::shared_ptr<Doorbell> news;
    // Wakes the watcher thread for new work (a box to read, fingerprints asked for, its end).
    std::shared_ptr<Doorbell> wake;
};

// What the watcher needs of the desktop; the X11 build passes its process-wide objects.
struct WatcherPlatform {
    PlatformWindows* windows = nullptr;
    PlatformCapture* capture = nullptr;
    TextEngineSource engines;
    // How many changes of the desktop's top-level windows the input watch has seen, while it
    // sees them; none (or empty) when it cannot tell, and the window is looked up every pass.
    std::function<std::optional<uint64_t>()> desktop_changes;
    // Rung with every such change: while the watch tells of them, the thread sleeps on it until
    // a change, a box reading or fingerprint falls due, or the next lookup of every second.
    std::shared_ptr<Doorbell> desktop_news;
};

GameWindowState read_game_window(LiveState& live);
void refresh_game_window(const std::vector<std::string>& names, LiveState& live, PlatformWindows& windows);

// The watcher's own clock: when box texts and the fingerprint are due next.
struct WatcherDeadlines {
    Instant next_read = 0;
    Instant next_hash = 0;
    Instant next_lookup = 0;
    std::optional<uint64_t> looked_at_changes;  // the desktop's change count at the last lookup
};

inline constexpr Duration kWatchPass = from_ms(100);
// While the input watch tells of every change of the desktop's windows, the window list is read
// again only after a change, and this often besides, for what no event tells (a property).
inline constexpr Duration kWatchLookupEvery = from_s(1);
// Passes woken by changes are at least this far apart (a window dragged makes many).
inline constexpr Duration kWatchPassGap = from_ms(20);
inline constexpr Duration kWatchReadEvery = from_ms(700);
inline constexpr Duration kWatchHashEvery = from_s(5);

// One pass of the loop, without its sleep.
void live_watcher_pass(const std::vector<std::string>& names, LiveState& live, const WatcherPlatform& platform,
                       WatcherDeadlines& due, Instant now);

// The thread's body: passes 100 ms apart until the host is dropped or the process exits.
void live_watcher_loop(std::vector<std::string> names, std::shared_ptr<LiveState> live, WatcherPlatform platform,
                       std::function<Instant()> clock);
// Starts the loop on a detached thread. The process waits at exit (a little while at most) until
// every watcher started here has ended, so none is in the middle of a pass while exit() takes
// down the connections and libraries it uses.
void start_live_watcher(std::vector<std::string> names, std::shared_ptr<LiveState> live, WatcherPlatform platform,
                        std::function<Instant()> clock);

// The live watcher's latest reading of a box; the first call registers the box and gives nothing.
std::optional<std::vector<TextItem>> watched_box_text(LiveState& live, const Rect& box);
// Turns fingerprinting on and gives the latest fingerprint; 0 means none.
uint64_t frame_fingerprint(LiveState& live);

}  // namespace vornik
