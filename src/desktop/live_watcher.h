// The host's live state and the thread that keeps it fresh: the target's window and process on
// every pass, the watched boxes' texts every 700 ms, the frame fingerprint every 5 s on request.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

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
};

struct LiveState {
    std::mutex watched_mutex;
    std::unordered_map<BoxKey, WatchEntry, BoxKeyHash> watched;

    std::mutex game_mutex;
    GameWindowState game;

    std::atomic<uint64_t> frame_hash{0};
    std::atomic<bool> frame_hash_on{false};
    std::atomic<bool> stop_requested{false};
};

// What the watcher needs of the desktop; the X11 build passes its process-wide objects.
struct WatcherPlatform {
    PlatformWindows* windows = nullptr;
    PlatformCapture* capture = nullptr;
    TextEngineSource engines;
};

GameWindowState read_game_window(LiveState& live);
void refresh_game_window(const std::vector<std::string>& names, LiveState& live, PlatformWindows& windows);

// The watcher's own clock: when box texts and the fingerprint are due next.
struct WatcherDeadlines {
    Instant next_read = 0;
    Instant next_hash = 0;
};

inline constexpr Duration kWatchPass = from_ms(100);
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
