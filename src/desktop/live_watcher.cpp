#include "desktop/live_watcher.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdlib>
#include <algorithm>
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
    {
        std::lock_guard lock(live.game_mutex);
        if (live.game == found) return;
        live.game = std::move(found);
    }
    if (live.news) live.news->ring();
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
    std::vector<std::weak_ptr<Doorbell>> bells;  // that watchers sleep on, rung at exit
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
    for (const auto& weak : w.bells)
        if (auto bell = weak.lock()) bell->ring();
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
    return platform.capture->window_fingerprint(window->window_id).value_or(0);
}

}  // namespace

void live_watcher_pass(const std::vector<std::string>& names, LiveState& live, const WatcherPlatform& platform,
                       WatcherDeadlines& due, Instant now) {
    // Taken before the lookup: a change while it runs makes the next pass look again.
    std::optional<uint64_t> changes = platform.desktop_changes ? platform.desktop_changes() : std::nullopt;
    if (!changes || changes != due.looked_at_changes || now >= due.next_lookup) {
        due.looked_at_changes = changes;
        due.next_lookup = sat_add(now, kWatchLookupEvery);
        refresh_game_window(names, live, *platform.windows);
    }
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

namespace {

// How long the watcher may sleep on its bell after a pass: until the next lookup or the next
// reading or fingerprint it has to make. None: the watch does not tell of changes, so a pass
// every 100 ms.
std::optional<Duration> sleep_on_news(LiveState& live, const WatcherPlatform& platform, const WatcherDeadlines& due,
                                      Instant now) {
    if (!platform.desktop_news || !due.looked_at_changes) return std::nullopt;
    Instant until = due.next_lookup;
    bool boxes = false;
    {
        std::lock_guard lock(live.watched_mutex);
        boxes = !live.watched.empty();
    }
    if (boxes) until = std::min(until, due.next_read);
    if (live.frame_hash_on.load(std::memory_order_relaxed)) until = std::min(until, due.next_hash);
    return sat_sub(until, now);
}

}  // namespace

void live_watcher_loop(std::vector<std::string> names, std::shared_ptr<LiveState> live, WatcherPlatform platform,
                       std::function<Instant()> clock) {
    Watchers& w = watchers();
    WatcherDeadlines due{clock(), clock(), 0, std::nullopt};
    // Taken before every look at the flags, so no ring between the look and the sleep is lost.
    uint64_t seen = platform.desktop_news ? platform.desktop_news->rings() : 0;
    while (!live->stop_requested.load(std::memory_order_relaxed) && !process_ending()) {
        const Instant started = clock();
        live_watcher_pass(names, *live, platform, due, started);
        if (auto d = sleep_on_news(*live, platform, due, clock())) {
            seen = platform.desktop_news->wait(seen, *d);
            const Duration since = sat_sub(clock(), started);
            if (since < kWatchPassGap) std::this_thread::sleep_for(std::chrono::microseconds(kWatchPassGap - since));
            continue;
        }
        if (platform.desktop_news) seen = platform.desktop_news->rings();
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
        std::erase_if(w.bells, [](const std::weak_ptr<Doorbell>& b) { return b.expired(); });
        if (platform.desktop_news) w.bells.push_back(platform.desktop_news);
    }
    std::thread([names = std::move(names), live = std::move(live), platform = std::move(platform),
                 clock = std::move(clock)]() mutable {
        // Made before anything else of this thread, so destroyed after everything else of it
        // (its text engine included): only then may the process go on with its exit.
        thread_local WatcherEnd end;
        pthread_setname_np(pthread_self(), "vornik-watch");
        live_watcher_loop(std::move(names), std::move(live), std::move(platform), std::move(clock));
    }).detach();
}

std::optional<std::vector<TextItem>> watched_box_text(LiveState& live, const Rect& box) {
    std::lock_guard lock(live.watched_mutex);
    auto [it, added] = live.watched.try_emplace(BoxKey::of(box), WatchEntry{box, std::nullopt});
    if (added) {
        // The watcher reads it at its next pass, which may be asleep until then.
        if (live.wake) live.wake->ring();
        return std::nullopt;
    }
    return it->second.texts;
}

uint64_t frame_fingerprint(LiveState& live) {
    if (!live.frame_hash_on.exchange(true, std::memory_order_relaxed) && live.wake) live.wake->ring();
    return live.frame_hash.load(std::memory_order_relaxed);
}

}  // namespace vornik
