#include "desktop/mac_host.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/runner.h"

#include "desktop/text_recognition.h"
#include "desktop/windows.h"

namespace vornik {

MacHost::MacHost(std::vector<std::string> names, std::shared_ptr<TapState> tap, HostPlatform platform)
    : platform_(std::move(platform)), tap_(std::move(tap)), live_(std::make_shared<LiveState>()) {
    live_->news = tap_->news;
    live_->wake = tap_->desktop_news;
    news_seen_ = tap_->news->rings();
    refresh_game_window(names, *live_, *platform_.windows);
    WatcherPlatform watcher{platform_.windows, platform_.capture, platform_.engines,
                            [tap = tap_]() -> std::optional<uint64_t> {
                                // Read before the running flag: a watch that starts later counts one more.
                                const uint64_t changes = tap->desktop_changes.load(std::memory_order_acquire);
                                if (!tap->tap_running.load(std::memory_order_acquire)) return std::nullopt;
                                return changes;
                            },
                            tap_->desktop_news};
    start_live_watcher(std::move(names), live_, watcher, [tap = tap_] { return tap->now_us(); });
    if (auto backend = platform_.open_input()) {
        // The poster's pauses are exact: news must not cut them short.
        poster_ = std::make_unique<InputPoster>(std::move(*backend), tap_, [](Duration d) {
            std::this_thread::sleep_for(std::chrono::microseconds(d));
        });
    } else {
        no_input_ = backend.error();
    }
    fresh_frames();
}

void MacHost::fresh_frames() {
    // While the corner stop is armed the captures look at the pointer on their way; a wait that
    // polls a box so keeps the corner in view and the input watch sleeps.
    FrameCache::PointerLooks looks;
    if (poster_)
        looks = {[tap = tap_] { return tap->corner_panic_on.load(std::memory_order_relaxed); },
                 [poster = poster_.get()](Point p) { poster->pointer_seen(p); }};
    frames_ = std::make_unique<FrameCache>(
        *platform_.capture, [live = live_] { return read_game_window(*live).game_window; },
        [tap = tap_] { return tap->now_us(); }, std::move(looks));
}

MacHost::~MacHost() {
    live_->stop_requested.store(true, std::memory_order_relaxed);
    live_->wake->ring();  // its watcher may be asleep until the next change
    release_all_inputs();
    frames_.reset();  // it tells the poster where the pointer is
    poster_.reset();
    live_.reset();
}

Instant MacHost::clock_now() { return tap_->now_us(); }

void MacHost::sleep_for(Duration d) {
    // Without the input watch the focus and the user's input change without news: look again
    // after a wait slice at most, as before. (While the watch cannot name the front application,
    // it still tells of every focus, active-window and top-level window change.)
    const bool told = tap_->tap_running.load(std::memory_order_acquire);
    if (!told) d = std::min(d, kWaitSlice);
    if (told && sleep_looking_ahead(d)) return;
    // Any news since the last sleep ended may have come after the check that followed it: such a
    // sleep ends at once, and the check runs again.
    news_seen_ = tap_->news->wait(news_seen_, d);
    // The cache serves the readings of one check; after a wait the screen must be looked at
    // anew, or a wait_until polling every 50 ms would see a picture up to 150 ms old.
    fresh_frames();
}

namespace {
// Shorter waits are not worth a request of their own.
constexpr Duration kAheadShortest = from_ms(10);
// How long past the end of the wait an answer may still come before the check captures anew.
constexpr auto kAheadLate = std::chrono::milliseconds(40);
// The server wakes for a time in whole milliseconds of its own clock, after it; asked this much
// before the wait's end, the answer comes 0.2-1.8 ms after it, seldom just before.
constexpr Duration kAheadLead = 500;
// An answer this much before the end of the wait shows a server whose clock is not ours.
constexpr auto kAheadEarly = std::chrono::milliseconds(2);
}  // namespace

// Between two checks that read boxes, the boxes the last check read are asked for before the
// wait sleeps, to be read by the display server when the wait ends: their answer is then the
// wait's only wake-up, where the wait woke for its end and again for the answer of the capture
// the check sent. News ends the wait as before, and the check then captures anew.
bool MacHost::sleep_looking_ahead(Duration d) {
    if (d < kAheadShortest || tap_->news->rings() != news_seen_) return false;
    const std::optional<WindowInfo> window = read_game_window(*live_).game_window;
    if (!window) return false;
    const std::vector<PixelRect> parts = frames_->parts_read(window->window_id);
    if (parts.empty()) return false;
    if (!ahead_) {
        if (ahead_tried_) return false;
        ahead_tried_ = true;
        auto ahead = platform_.capture->capture_ahead();
        auto news_fd = std::make_unique<BellDescriptor>(tap_->news);
        if (!ahead || news_fd->fd() < 0) return false;
        ahead_ = std::move(ahead);
        news_fd_ = std::move(news_fd);
    }
    const bool pointer = poster_ && tap_->corner_panic_on.load(std::memory_order_relaxed);
    if (!ahead_->ask(window->window_id, parts, pointer, d - kAheadLead)) return false;

    using Clock = std::chrono::steady_clock;
    const auto due = Clock::now() + std::chrono::microseconds(d);
    const auto latest = due + kAheadLate;
    std::optional<Result<AheadAnswer>> got;
    // Each descriptor is read only when `poll` says it holds something: a look costs one wake-up
    // and one read of the answer.
    for (;;) {
        // Looked at before each sleep: news that came before the descriptor was made rang no bell.
        if (tap_->news->rings() != news_seen_) break;
        const auto now = Clock::now();
        if (now >= latest) break;
        pollfd fds[2] = {{news_fd_->fd(), POLLIN, 0}, {ahead_->fd(), POLLIN, 0}};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(latest - now);
        if (poll(fds, 2, int(left.count())) < 0) continue;
        if (fds[0].revents) news_fd_->drain();
        if (fds[1].revents && (got = ahead_->answer())) break;
    }
    if (!got) ahead_->drop();
    fresh_frames();
    if (const auto arrived = Clock::now(); got && arrived < due) {
        // The run's clock must find the wait over, or it sleeps the rest and looks anew.
        const uint64_t seen = news_seen_;
        const auto rest = std::chrono::duration_cast<std::chrono::microseconds>(due - arrived);
        news_seen_ = tap_->news->wait(news_seen_, Duration(rest.count()));
        // Far too early: the server's clock runs ahead of ours. Later waits sleep as before.
        if (rest > kAheadEarly) ahead_.reset();
        if (rest > kAheadEarly || news_seen_ != seen) return true;
    }
    // Pixels of a window that is no longer the target's serve no check.
    const std::optional<WindowInfo> still = read_game_window(*live_).game_window;
    if (got && *got && still && still->window_id == window->window_id)
        frames_->take_ahead(window->window_id, std::move(**got));
    news_seen_ = tap_->news->rings();
    return true;
}

std::shared_ptr<Doorbell> MacHost::news_bell() { return tap_->news; }

std::optional<int32_t> MacHost::asked_front() {
    // The desktop's answer holds until the watch sees the focus or a top-level window change;
    // without the watch nothing tells, and every call asks.
    const uint64_t changes = tap_->desktop_changes.load(std::memory_order_acquire);
    const bool told = tap_->tap_running.load(std::memory_order_acquire);
    if (told && asked_front_ && asked_front_->first == changes) return asked_front_->second;
    std::optional<int32_t> pid = front_app_pid(*platform_.windows);
    if (told) {
        asked_front_.emplace(changes, pid);
    } else {
        asked_front_.reset();
    }
    return pid;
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
            pid = asked_front();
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
