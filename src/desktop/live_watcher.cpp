#include "desktop/live_watcher.h"

#include <thread>

#include "desktop/capture.h"
#include "desktop/image_ops.h"
#include "desktop/text_recognition.h"
#include "desktop/windows.h"

namespace vornik {

GameWindowState read_game_window(LiveState& live) {
    std::lock_guard lock(live.game_mutex);
    return live.game;
}

void refresh_game_window(const std::vector<std::string>& names, LiveState& live, PlatformWindows& windows) {
    GameWindowState found;
    found.game_window = find_game_window(windows, names);
    found.game_pid = found.game_window ? std::optional(found.game_window->pid) : find_game_pid(windows, names);
    std::lock_guard lock(live.game_mutex);
    live.game = std::move(found);
}

namespace {

void read_watched_boxes(LiveState& live, const WatcherPlatform& platform, const std::vector<Rect>& boxes) {
    std::optional<WindowInfo> window = read_game_window(live).game_window;
    if (!window) return;
    Result<Image> frame = capture_window(*platform.capture, window->window_id);
    if (!frame) return;
    Result<TextEngine*> engine = platform.engines();
    for (const Rect& box : boxes) {
        std::optional<std::vector<TextItem>> texts;
        if (auto crop = crop_box(*frame, box); crop && engine) {
            if (auto read = recognize_text(**engine, *crop)) texts = std::move(read->items);
        }
        std::lock_guard lock(live.watched_mutex);
        if (auto it = live.watched.find(BoxKey::of(box)); it != live.watched.end()) it->second.texts = std::move(texts);
    }
}

uint64_t take_fingerprint(LiveState& live, const WatcherPlatform& platform) {
    std::optional<WindowInfo> window = read_game_window(live).game_window;
    if (!window) return 0;
    Result<Image> frame = capture_window(*platform.capture, window->window_id);
    if (!frame) return 0;
    return frame_fingerprint(*frame);
}

}  // namespace

void live_watcher_pass(const std::vector<std::string>& names, LiveState& live, const WatcherPlatform& platform,
                       WatcherDeadlines& due, Instant now) {
    refresh_game_window(names, live, *platform.windows);
    std::vector<Rect> boxes;
    {
        std::lock_guard lock(live.watched_mutex);
        for (const auto& [key, entry] : live.watched) boxes.push_back(entry.box_rect);
    }
    if (!boxes.empty() && now >= due.next_read) {
        due.next_read = sat_add(now, kWatchReadEvery);
        read_watched_boxes(live, platform, boxes);
    }
    if (live.frame_hash_on.load(std::memory_order_relaxed) && now >= due.next_hash) {
        due.next_hash = sat_add(now, kWatchHashEvery);
        live.frame_hash.store(take_fingerprint(live, platform), std::memory_order_relaxed);
    }
}

void live_watcher_loop(std::vector<std::string> names, std::shared_ptr<LiveState> live, WatcherPlatform platform,
                       std::function<Instant()> clock) {
    WatcherDeadlines due{clock(), clock()};
    while (!live->stop_requested.load(std::memory_order_relaxed)) {
        live_watcher_pass(names, *live, platform, due, clock());
        std::this_thread::sleep_for(std::chrono::microseconds(kWatchPass));
    }
}

std::optional<std::vector<TextItem>> watched_box_text(LiveState& live, const Rect& box) {
    std::lock_guard lock(live.watched_mutex);
    auto [it, added] = live.watched.try_emplace(BoxKey::of(box), WatchEntry{box, std::nullopt});
    if (added) return std::nullopt;
    return it->second.texts;
}

uint64_t frame_fingerprint(LiveState& live) {
    live.frame_hash_on.store(true, std::memory_order_relaxed);
    return live.frame_hash.load(std::memory_order_relaxed);
}

}  // namespace vornik
