#include "desktop/tap_state.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>

namespace vornik {
namespace {
// A posted event reaches the tap within milliseconds; an entry older than this was never
// delivered (the server dropped it, e.g. a move to where the pointer already was).
constexpr uint64_t kLedgerLifetimeMs = 1000;
}  // namespace

bool HotkeyChannel::send(HotkeyAction action) {
    {
        std::lock_guard lock(mutex_);
        if (receiver_gone_) return false;
        queue_.push_back(action);
    }
    ready_.notify_one();
    return true;
}

std::optional<HotkeyAction> HotkeyChannel::receive(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, timeout, [&] { return !queue_.empty(); })) return std::nullopt;
    HotkeyAction a = queue_.front();
    queue_.pop_front();
    return a;
}

void HotkeyChannel::close_receiver() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    queue_.clear();
}

namespace {
void expire(std::deque<PostedEvent>& list, uint64_t now_ms) {
    while (!list.empty() && list.front().at_ms + kLedgerLifetimeMs < now_ms) list.pop_front();
}
}  // namespace

void PostedLedger::record(PostedKind kind, uint32_t detail, uint64_t now_ms) {
    std::lock_guard lock(mutex_);
    expire(entries_, now_ms);
    entries_.push_back({kind, detail, now_ms});
}

bool PostedLedger::claim(PostedKind kind, uint32_t detail, uint64_t now_ms) {
    std::lock_guard lock(mutex_);
    expire(entries_, now_ms);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const PostedEvent& e) { return e.kind == kind && e.detail == detail; });
    if (it == entries_.end()) return false;
    entries_.erase(entries_.begin(), it + 1);
    return true;
}

size_t PostedLedger::size() {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

WatchAlarm::WatchAlarm() : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {}

WatchAlarm::~WatchAlarm() {
    if (fd_ >= 0) close(fd_);
}

void WatchAlarm::ring_in(std::chrono::milliseconds d) {
    if (fd_ < 0) return;
    // A zero time would disarm the timer instead.
    const auto ns = std::max<int64_t>(std::chrono::nanoseconds(d).count(), 1);
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    (void)timerfd_settime(fd_, 0, &when, nullptr);
}

TapState::TapState() : TapState(Elapsed{}) {}

TapState::TapState(Elapsed elapsed)
    : hotkeys(std::make_shared<HotkeyChannel>()),
      clock_origin(std::chrono::steady_clock::now()),
      front_pid(kFrontUnknown),
      elapsed_(std::move(elapsed)) {
    if (!elapsed_) elapsed_ = [origin = clock_origin] { return std::chrono::steady_clock::now() - origin; };
}

uint64_t TapState::now_us() const {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed_()).count();
    return us > 0 ? static_cast<uint64_t>(us) : 0;
}

uint64_t TapState::now_ms() const { return now_us() / 1000; }

bool TapState::user_holds_input() const {
    std::lock_guard lock(held_mutex);
    return !user_held.empty();
}

uint64_t TapState::idle_ms(uint64_t now) const {
    if (user_holds_input()) return 0;
    uint64_t last = last_input_ms.load(std::memory_order_relaxed);
    uint64_t gap = now > last ? now - last : 0;
    if (last == 0) return std::max(gap, kNoInputIdleMs);
    return gap;
}

void TapState::set_corner_stop(bool on) {
    if (corner_panic_on.exchange(on) != on) wake_watch();
}

void TapState::pointer_seen_by_run(uint64_t for_ms) {
    pointer_seen_until_ms.store(now_ms() + for_ms, std::memory_order_release);
    watch_alarm.ring_in(std::chrono::milliseconds(for_ms));
}

bool point_in_hud_rect(TapState& state, double x, double y) {
    std::lock_guard lock(state.hud_mutex);
    if (!state.hud_rect) return false;
    const Rect& r = *state.hud_rect;
    return r.x <= x && x <= r.x + r.w && r.y <= y && y <= r.y + r.h;
}

}  // namespace vornik
