#include <pthread.h>

#include <future>
#include <mutex>
#include <thread>

#include "desktop/event_tap.h"

namespace vornik {
namespace {
// How often held keys are checked against the server while the user holds any.
constexpr auto kReconcileEvery = std::chrono::milliseconds(500);
// How often the displays are looked at again while the corner stop is armed, for the poster's
// own check between its moves.
constexpr auto kDisplaysEvery = std::chrono::seconds(1);
// Warps make no raw event, so the pointer's place is polled: quickly while a corner stop or a
// recording needs every move, slowly otherwise, when a warp only counts towards the idle time.
// Frequent round trips were most of what the idle program cost. A change of pace rings the
// watch's alarm; without one the watch wakes at the quick pace (no round trip) to see it.
constexpr auto kQuickPointerPoll = std::chrono::milliseconds(100);
constexpr auto kRestingPointerPoll = std::chrono::milliseconds(500);

std::chrono::milliseconds pointer_poll_for(TapState& state) {
    {
        std::lock_guard lock(state.recording_mutex);
        if (state.recording.items) return kQuickPointerPoll;
    }
    if (!state.corner_panic_on.load(std::memory_order_relaxed)) return kRestingPointerPoll;
    // A run whose captures look at the pointer keeps the corner in view itself.
    const bool run_looks = state.now_ms() < state.pointer_seen_until_ms.load(std::memory_order_acquire);
    return run_looks ? kRestingPointerPoll : kQuickPointerPoll;
}

std::chrono::milliseconds until(std::chrono::steady_clock::time_point deadline, std::chrono::steady_clock::time_point now) {
    if (deadline <= now) return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
}

void remember_displays(TapState& state, InputMonitor& m) {
    auto list = m.displays();
    if (!list) return;
    std::lock_guard lock(state.displays_mutex);
    state.displays = std::move(*list);
}

// What the watch knew is stale once it stops: nobody can see the keys go up or the focus move.
void forget_what_the_watch_knew(TapState& state) {
    {
        std::lock_guard lock(state.held_mutex);
        state.user_held.clear();
    }
    state.front_pid.store(kFrontUnknown, std::memory_order_release);
}

}  // namespace

void name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

void tap_thread(std::shared_ptr<TapState> state, const MonitorOpener& open, std::function<void(bool)> report) {
    name_this_thread("vornik-tap");
    auto monitor = open();
    if (!monitor) {
        report(false);
        return;
    }
    EventTap tap(state);
    InputMonitor& m = **monitor;
    remember_displays(*state, m);
    // What changed while no watch looked is unknown: the live watchers look again.
    state->desktop_changes.fetch_add(1, std::memory_order_release);
    state->tap_running.store(true, std::memory_order_release);
    state->desktop_news->ring();
    report(true);
    DisplayQuery displays = [&m] { return m.displays(); };
    auto next_reconcile = std::chrono::steady_clock::now() + kReconcileEvery;
    auto next_displays = std::chrono::steady_clock::now() + kDisplaysEvery;
    const bool alarmed = state->watch_alarm.fd() >= 0;
    m.wake_with(state->watch_alarm.fd());
    for (;;) {
        m.set_pointer_poll(pointer_poll_for(*state));
        // With the alarm the wait lasts until the next thing this loop must do; it always
        // ends with the next look at the pointer.
        auto wait = kQuickPointerPoll;
        if (alarmed) {
            auto now = std::chrono::steady_clock::now();
            wait = kRestingPointerPoll;
            if (state->user_holds_input()) wait = std::min(wait, until(next_reconcile, now));
            if (state->corner_panic_on.load(std::memory_order_relaxed))
                wait = std::min(wait, until(next_displays, now));
        }
        MonitorRead read = m.next(wait);
        if (!read) break;  // the connection broke: the supervisor starts a new watch
        if (*read) tap.on_event(**read, displays);
        auto now = std::chrono::steady_clock::now();
        if (now >= next_reconcile) {
            next_reconcile = now + kReconcileEvery;
            if (state->user_holds_input()) tap.reconcile(m);
        }
        if (now >= next_displays && state->corner_panic_on.load(std::memory_order_relaxed)) {
            next_displays = now + kDisplaysEvery;
            remember_displays(*state, m);
        }
    }
    forget_what_the_watch_knew(*state);
    state->tap_running.store(false, std::memory_order_release);
    // Nobody tells of changes now: a sleeping run and the live watchers must look for themselves.
    state->news->ring();
    state->desktop_news->ring();
}

void tap_supervisor(std::shared_ptr<TapState> state, const MonitorOpener& open, const SupervisorPause& pause) {
    do {
        if (state->tap_running.load(std::memory_order_acquire)) continue;
        auto promise = std::make_shared<std::promise<bool>>();
        std::future<bool> started = promise->get_future();
        std::thread(tap_thread, state, open, [promise](bool ok) { promise->set_value(ok); }).detach();
        // A watch that takes longer to start than this is left to report late; the next look
        // finds it running.
        (void)started.wait_for(kSupervisorRetry);
    } while (pause(kSupervisorRetry));
}

void spawn_tap_supervisor(std::shared_ptr<TapState> state, MonitorOpener open) {
    std::thread([state = std::move(state), open = std::move(open)] {
        tap_supervisor(state, open, [](std::chrono::milliseconds d) {
            std::this_thread::sleep_for(d);
            return true;
        });
    }).detach();
}

}  // namespace vornik
