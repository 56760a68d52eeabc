#include "desktop/live_watcher.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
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

// Every watcher thread of the process. Detached watchers use process-wide connections and the
// text engine's library; exit() destroys those while a watcher may be in the middle of a pass,
// so the process waits at exit until every watcher has ended.
struct Watchers {
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
    bool process_ending = false;
};

// Never destroyed: a watcher may touch it until its very last instruction.
Watchers& watchers() {
    static Watchers* w = new Watchers;
    return *w;
}

// How long the process waits at exit for watchers to finish their pass (a pass may have to
// create a text engine first).
constexpr auto kExitWait = std::chrono::seconds(3);

void end_watchers_at_exit() {
    Watchers& w = watchers();
    std::unique_lock lock(w.lock);
    w.process_ending = true;
    w.changed.notify_all();
    w.changed.wait_for(lock, kExitWait, [&] { return w.running == 0; });
}

// Counts the thread out when its last thread-local object goes.
struct WatcherEnd {
    ~WatcherEnd() {
        Watchers& w = watchers();
        std::lock_guard lock(w.lock);
        --w.running;
        w.changed.notify_all();
    }
};

bool process_ending() {
    Watchers& w = watchers();
    std::lock_guard lock(w.lock);
    return w.process_ending;
}

void read_watched_boxes(LiveState& live, const WatcherPlatform& platform, const std::vector<Rect>& boxes) {
    std::optional<WindowInfo> window = read_game_window(live).game_window;
    if (!window) return;
    Result<Image> frame = capture_window(*platform.capture, window->window_id);
    if (!frame || live.stop_requested.load(std::memory_order_relaxed) || process_ending()) return;
    Result<TextEngine*> engine = platform.engines();
    for (const Rect& box : boxes) {
        // Nobody reads the texts of a dropped host; an exiting process waits for this pass.
        if (live.stop_requested.load(std::memory_order_relaxed) || process_ending()) return;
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
    Watchers& w = watchers();
    WatcherDeadlines due{clock(), clock()};
    while (!live->stop_requested.load(std::memory_order_relaxed) && !process_ending()) {
        live_watcher_pass(names, *live, platform, due, clock());
        std::unique_lock lock(w.lock);
        w.changed.wait_for(lock, std::chrono::microseconds(kWatchPass), [&] { return w.process_ending; });
    }
}

void start_live_watcher(std::vector<std::string> names, std::shared_ptr<LiveState> live, WatcherPlatform platform,
                        std::function<Instant()> clock) {
    static std::once_flag at_exit;
    std::call_once(at_exit, [] { std::atexit(end_watchers_at_exit); });
    Watchers& w = watchers();
    {
        // Counted before the thread exists, so that an exit right now waits for it too.
        std::lock_guard lock(w.lock);
        ++w.running;
    }
    std::thread([names = std::move(names), live = std::move(live), platform = std::move(platform),
                 clock = std::move(clock)]() mutable {
        // Made before anything else of this thread, so destroyed after everything else of it
        // (its text engine included): only then may the process go on with its exit.
        thread_local WatcherEnd end;
        live_watcher_loop(std::move(names), std::move(live), std::move(platform), std::move(clock));
    }).detach();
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
