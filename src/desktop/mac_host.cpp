#include "desktop/mac_host.h"

#include <thread>

#include "desktop/text_recognition.h"
#include "desktop/windows.h"

namespace vornik {

MacHost::MacHost(std::vector<std::string> names, std::shared_ptr<TapState> tap, HostPlatform platform)
    : platform_(std::move(platform)), tap_(std::move(tap)), live_(std::make_shared<LiveState>()) {
    refresh_game_window(names, *live_, *platform_.windows);
    WatcherPlatform watcher{platform_.windows, platform_.capture, platform_.engines};
    start_live_watcher(std::move(names), live_, watcher, [tap = tap_] { return tap->now_us(); });
    if (auto backend = platform_.open_input()) {
        poster_ = std::make_unique<InputPoster>(std::move(*backend), tap_, [this](Duration d) { sleep_for(d); });
    } else {
        no_input_ = backend.error();
    }
    fresh_frames();
}

void MacHost::fresh_frames() {
    frames_ = std::make_unique<FrameCache>(
        *platform_.capture, [live = live_] { return read_game_window(*live).game_window; },
        [tap = tap_] { return tap->now_us(); });
}

MacHost::~MacHost() {
    live_->stop_requested.store(true, std::memory_order_relaxed);
    release_all_inputs();
    poster_.reset();
    live_.reset();
    frames_.reset();
}

Instant MacHost::clock_now() { return tap_->now_us(); }

void MacHost::sleep_for(Duration d) {
    std::this_thread::sleep_for(std::chrono::microseconds(d));
    // The cache serves the readings of one check; after a wait the screen must be looked at
    // anew, or a wait_until polling every 50 ms would see a picture up to 150 ms old.
    fresh_frames();
}

HostStatus MacHost::host_status() {
    GameWindowState game = read_game_window(*live_);
    bool focused = false;
    if (game.game_pid) {
        // The runner asks every 20 ms while it waits, and asking the desktop costs several round
        // trips: the input watch follows the focus instead, and the desktop is asked only while
        // the watch cannot tell. An answer kept for a while would let keys reach the window the
        // user just switched to.
        int64_t front = tap_->front_pid.load(std::memory_order_acquire);
        std::optional<int32_t> pid;
        if (front == kFrontUnknown)
            pid = front_app_pid(*platform_.windows);
        else if (front >= 0)
            pid = static_cast<int32_t>(front);
        focused = pid && *pid == *game.game_pid;
    }
    tap_->game_frontmost.store(focused, std::memory_order_relaxed);
    HostStatus s;
    s.idle_for = from_ms(tap_->idle_ms());
    s.panic = tap_->panic_latch.load(std::memory_order_acquire);
    if (game.game_window) s.window = game.game_window->bounds;
    s.open = game.game_pid.has_value();
    s.focused = focused;
    return s;
}

Status MacHost::perform_input_action(const InputAction& action) {
    std::optional<WindowInfo> window = read_game_window(*live_).game_window;
    if (!window) return std::unexpected(std::string(kGameNotOnScreen));
    if (!poster_) return std::unexpected(no_input_);
    return poster_->perform(action, window->bounds);
}

void MacHost::release_all_inputs() {
    if (poster_) poster_->release_all();
}

Result<std::vector<TextItem>> MacHost::read_box_text(const Rect& box) {
    Result<TextEngine*> engine = platform_.engines();
    if (!engine) return std::unexpected(engine.error());
    return vornik::read_box_text(*frames_, **engine, box);
}

Result<std::optional<Point>> MacHost::locate_text_in_box(const Rect& box, std::string_view text) {
    Result<TextEngine*> engine = platform_.engines();
    if (!engine) return std::unexpected(engine.error());
    BoxCropper crop = [this](const Rect& b) { return frames_->crop_current_frame(b); };
    return vornik::locate_text_in_box(**engine, crop, box, text);
}

Result<std::array<uint8_t, 3>> MacHost::box_mean_color(const Rect& box) { return vornik::box_mean_color(*frames_, box); }

Result<std::vector<uint8_t>> MacHost::box_thumbnail_rgb(const Rect& box) {
    return vornik::box_thumbnail_rgb(*frames_, box);
}

std::optional<std::vector<TextItem>> MacHost::watched_box_text(const Rect& box) {
    return vornik::watched_box_text(*live_, box);
}

uint64_t MacHost::frame_fingerprint() { return vornik::frame_fingerprint(*live_); }

void MacHost::notify_in_background(std::string text) { platform_.notify(std::move(text)); }

}  // namespace vornik
