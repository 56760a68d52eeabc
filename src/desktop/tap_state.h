// The process-wide input watch: what the event tap learns about the user's input, shared by
// reference count with the tap thread, every host, the recording text thread and the status pump.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/cleanup.h"
#include "core/doorbell.h"
#include "core/recipe.h"

namespace vornik {

enum class HotkeyAction : uint8_t { Record = 0, Primary = 1, Stop = 2 };

// Unbounded, so the tap never blocks on a send. The receiver side is whoever calls receive().
class HotkeyChannel {
public:
    // False once the receiver has gone.
    bool send(HotkeyAction action);
    // Waits up to `timeout` for the next action.
    std::optional<HotkeyAction> receive(std::chrono::milliseconds timeout);
    // The receiver lets go: later sends fail.
    void close_receiver();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<HotkeyAction> queue_;
    bool receiver_gone_ = false;
};

struct RecordingState {
    std::optional<std::vector<RecordedItem>> items;  // absent: no recording is on
    std::vector<TextCapture> text_captures;
    uint64_t started_ms = 0;  // ms since clock_origin; the time base of every item
    Rect window;              // target bounds when the recording started, screen points
    uint64_t last_move_ms = 0;
    double right_drag_dx = 0, right_drag_dy = 0;
    double move_acc_dx = 0, move_acc_dy = 0;
    // A new text the hint thread saw in the pause going on, with `t` the pause's start on the
    // items' clock: the input that ends the pause notes it, even when the recording stops
    // before the thread looks again.
    std::optional<TextCapture> pending_text;
};

struct PointerActivity {
    bool has_last = false;
    double last_x = 0, last_y = 0;
    double sum = 0;
    uint64_t last_ms = 0;
};

// What the input poster sent, so the tap can tell our own XTest events from the user's.
// X11 events carry no user data, so this ledger stands for the marker of posted events.
enum class PostedKind : uint8_t { KeyPress, KeyRelease, ButtonPress, ButtonRelease, Motion };

struct PostedEvent {
    PostedKind kind = PostedKind::Motion;
    uint32_t detail = 0;  // keycode or button; 0 for a move
    uint64_t at_ms = 0;
};

class PostedLedger {
public:
    void record(PostedKind kind, uint32_t detail, uint64_t now_ms);
    // True when the event is ours: the oldest live entry of its kind and detail is taken, with
    // every entry before it, whose events cannot arrive any more since the server keeps order.
    bool claim(PostedKind kind, uint32_t detail, uint64_t now_ms);
    size_t size();

private:
    std::mutex mutex_;
    std::deque<PostedEvent> entries_;
};

// A key or button the user holds, by source device and detail: raw events never repeat, so
// while one is held no event tells us the user is still busy.
struct UserHeld {
    bool is_button = false;
    uint32_t device = 0;
    uint32_t detail = 0;
    auto operator<=>(const UserHeld&) const = default;
};

// Wakes the input watch out of its wait when what it must look at changes: a run arms the corner
// stop, a recording starts, or a run's own captures stop looking at the pointer. A timer, so a
// run that keeps putting that end off wakes nobody.
class WatchAlarm {
public:
    WatchAlarm();
    ~WatchAlarm();
    WatchAlarm(const WatchAlarm&) = delete;
    WatchAlarm& operator=(const WatchAlarm&) = delete;
    // Readable once the alarm went off; -1 when the system gave no timer (the watch then wakes
    // at its quick pace to see what changed).
    int fd() const { return fd_; }
    // Goes off after `d` (at once for zero), in place of any time set before. Whoever waits on
    // fd() reads it to take what went off.
    void ring_in(std::chrono::milliseconds d);

private:
    int fd_ = -1;
};

struct TapState {
    // Time since clock_origin; the steady clock unless a test gives its own.
    using Elapsed = std::function<std::chrono::nanoseconds()>;
    TapState();
    explicit TapState(Elapsed elapsed);

    std::shared_ptr<HotkeyChannel> hotkeys;
    const std::chrono::steady_clock::time_point clock_origin;
    std::atomic<uint64_t> last_input_ms{0};

    std::mutex recording_mutex;
    RecordingState recording;

    std::mutex hud_mutex;
    std::optional<Rect> hud_rect;  // screen points; absent while the HUD is hidden

    std::mutex pointer_mutex;
    PointerActivity pointer;

    std::atomic<bool> corner_panic_on{false};
    std::atomic<bool> panic_latch{false};
    // Until then (ms since clock_origin) a run's own box captures look at the pointer for the
    // corner stop, so often that the watch need not: a polling wait's look rides along with its
    // capture instead of costing the watch two wake-ups.
    std::atomic<uint64_t> pointer_seen_until_ms{0};
    WatchAlarm watch_alarm;
    std::atomic<bool> game_frontmost{false};
    std::atomic<bool> tap_running{false};

    PostedLedger posted;

    // The frontmost application's process as the input watch follows it from the desktop's
    // focus changes, so asking costs nothing: a process id, kFrontUnknown while the watch
    // cannot tell (then ask the desktop), or kFrontMoving while the focus is on its way.
    std::atomic<int64_t> front_pid;

    // The displays the watch saw last, root coordinates; empty until it has looked.
    mutable std::mutex displays_mutex;
    std::vector<Rect> displays;

    mutable std::mutex held_mutex;
    std::set<UserHeld> user_held;

    // Counts the changes of the desktop's top-level windows (made, mapped, moved, restacked, gone)
    // and of the focus that the input watch saw: the live watchers look the target's window up
    // again after one, and an answer of the desktop about the front holds until the next one.
    std::atomic<uint64_t> desktop_changes{0};

    // Rung when the user's input, the front application or the corner stop changes, and by the
    // hosts' live watchers when a target's window does: what a run's check reads.
    const std::shared_ptr<Doorbell> news = std::make_shared<Doorbell>();
    // Rung with each count of `desktop_changes`, and when a live watcher has new work; the
    // live watchers sleep on it.
    const std::shared_ptr<Doorbell> desktop_news = std::make_shared<Doorbell>();

    // Whole ms since clock_origin.
    uint64_t now_ms() const;
    // Microseconds since clock_origin: the run clock.
    uint64_t now_us() const;
    // The one idle rule: 0 while the user holds a key or button, at least 60 s while there has
    // been no input since start-up, otherwise the time since the last input.
    uint64_t idle_ms(uint64_t now) const;
    uint64_t idle_ms() const { return idle_ms(now_ms()); }
    bool user_holds_input() const;
    // Arms or disarms the corner stop; the watch takes up the pace the change asks for at once.
    void set_corner_stop(bool on);
    // A run's capture just looked at the pointer: the watch may leave the corner stop to the
    // run's captures for `for_ms`, and wakes to look itself if none comes by then.
    void pointer_seen_by_run(uint64_t for_ms);
    void wake_watch() { watch_alarm.ring_in(std::chrono::milliseconds(0)); }

private:
    Elapsed elapsed_;
};

inline constexpr int64_t kFrontUnknown = -1;
inline constexpr int64_t kFrontMoving = -2;

inline constexpr uint64_t kNoInputIdleMs = 60000;
inline constexpr uint64_t kHandsOffMs = 400;

bool point_in_hud_rect(TapState& state, double x, double y);

}  // namespace vornik
