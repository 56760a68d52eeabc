#include <future>
#include <thread>

#include "desktop/event_tap.h"

namespace vornik {
namespace {
constexpr auto kSupervisorRetry = std::chrono::seconds(2);
// How often held keys are checked against the server while the user holds any.
constexpr auto kReconcileEvery = std::chrono::milliseconds(500);
}  // namespace

void tap_thread(std::shared_ptr<TapState> state, const MonitorOpener& open, std::function<void(bool)> report) {
    name_this_thread("vornik-tap");
    auto monitor = open();
    if (!monitor) {
        report(false);
        return;
    }
    EventTap tap(state);
    state->tap_running.store(true, std::memory_order_release);
    report(true);
    InputMonitor& m = **monitor;
    DisplayQuery displays = [&m] { return m.displays(); };
    auto next_reconcile = std::chrono::steady_clock::now() + kReconcileEvery;
    for (;;) {
        MonitorRead read = m.next(kReconcileEvery);
        if (!read) return;  // the display went away; nothing left to watch
        if (*read) tap.on_event(**read, displays);
        auto now = std::chrono::steady_clock::now();
        if (now >= next_reconcile) {
            next_reconcile = now + kReconcileEvery;
            if (state->user_holds_input()) tap.reconcile(m);
        }
    }
}

void spawn_tap_supervisor(std::shared_ptr<TapState> state, MonitorOpener open) {
    std::thread([state = std::move(state), open = std::move(open)] {
        while (!state->tap_running.load(std::memory_order_acquire)) {
            auto promise = std::make_shared<std::promise<bool>>();
            std::future<bool> started = promise->get_future();
            std::thread(tap_thread, state, open, [promise](bool ok) { promise->set_value(ok); }).detach();
            if (started.wait_for(kSupervisorRetry) == std::future_status::ready && started.get()) return;
            std::this_thread::sleep_for(kSupervisorRetry);
        }
    }).detach();
}

}  // namespace vornik
