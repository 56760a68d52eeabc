#include "desktop/event_tap.h"

#include <cmath>
#include <iterator>
#include <vector>

#include "core/keys.h"

namespace vornik {
namespace {

constexpr double kTravelForInput = 6;        // points of pointer travel that count as input
constexpr uint64_t kTravelWindowMs = 300;    // a longer gap between pointer events starts again
constexpr double kCornerSlack = 3;           // points from a display's corner pixel
constexpr uint64_t kMoveItemEveryMs = 30;    // recorded moves are thinned to one per 30 ms
constexpr double kLookMinDrag = 8;           // a right drag at least this long is a look

constexpr uint32_t kButtonLeft = 1, kButtonRight = 3;
constexpr uint32_t kWheelUp = 4, kWheelDown = 5, kWheelLeft = 6, kWheelRight = 7;

bool is_hotkey_letter(std::string_view name) { return name == "r" || name == "p" || name == "x"; }

HotkeyAction hotkey_for(std::string_view name) {
    if (name == "r") return HotkeyAction::Record;
    if (name == "p") return HotkeyAction::Primary;
    return HotkeyAction::Stop;
}

// Keys that macOS reports as flag changes rather than key presses.
bool is_modifier_key(std::string_view name) {
    return modifier_flag(name) != 0 || name == "capslock";
}

PostedKind posted_kind(RawKind k) {
    switch (k) {
        case RawKind::KeyPress: return PostedKind::KeyPress;
        case RawKind::KeyRelease: return PostedKind::KeyRelease;
        case RawKind::ButtonPress: return PostedKind::ButtonPress;
        case RawKind::ButtonRelease: return PostedKind::ButtonRelease;
        case RawKind::Motion:
        case RawKind::Front:
        case RawKind::Desktop: return PostedKind::Motion;
    }
    return PostedKind::Motion;
}

double frac_x(const RecordingState& r, double x) { return (x - r.window.x) / r.window.w; }
double frac_y(const RecordingState& r, double y) { return (y - r.window.y) / r.window.h; }
uint64_t item_time(const RecordingState& r, uint64_t now) { return now > r.started_ms ? now - r.started_ms : 0; }

bool in_corner(const Rect& d, double x, double y) {
    bool near_x = std::abs(x - d.x) <= kCornerSlack || std::abs(x - (d.x + d.w - 1)) <= kCornerSlack;
    bool near_y = std::abs(y - d.y) <= kCornerSlack || std::abs(y - (d.y + d.h - 1)) <= kCornerSlack;
    return near_x && near_y;
}

void latch_in_corner(TapState& s, const std::vector<Rect>& displays, double x, double y) {
    for (const Rect& d : displays) {
        if (!in_corner(d, x, y)) continue;
        s.panic_latch.store(true, std::memory_order_release);
        s.news->ring();
        return;
    }
}

}  // namespace

void check_corner(TapState& state, double x, double y) {
    if (!state.corner_panic_on.load(std::memory_order_relaxed)) return;
    std::lock_guard lock(state.displays_mutex);
    latch_in_corner(state, state.displays, x, y);
}

void push_key_item(TapState& state, std::string_view name, bool down) {
    if (!state.game_frontmost.load(std::memory_order_relaxed)) return;
    uint64_t now = state.now_ms();
    std::lock_guard lock(state.recording_mutex);
    RecordingState& r = state.recording;
    if (!r.items) return;
    uint64_t t = item_time(r, now);
    if (down)
        r.items->push_back(recorded::KeyDown{t, std::string(name)});
    else
        r.items->push_back(recorded::KeyUp{t, std::string(name)});
}

namespace {

// Takes back the presses of a hotkey's modifiers that the recording already holds; nothing
// of the chord stays in it.
void drop_chord_presses(TapState& state, const std::set<std::string>& modifiers) {
    std::lock_guard lock(state.recording_mutex);
    auto& items = state.recording.items;
    if (!items) return;
    for (const std::string& name : modifiers) {
        for (auto it = items->rbegin(); it != items->rend(); ++it) {
            if (auto* up = std::get_if<recorded::KeyUp>(&it->v); up && up->name == name) break;
            if (auto* d = std::get_if<recorded::KeyDown>(&it->v); d && d->name == name) {
                items->erase(std::next(it).base());
                break;
            }
        }
    }
}

// What a run's check reads of the tap: it changed when this changed.
struct TapNews {
    uint64_t last_input_ms;
    int64_t front_pid;
    bool panic;
    bool holds;
    explicit TapNews(const TapState& s)
        : last_input_ms(s.last_input_ms.load(std::memory_order_relaxed)),
          front_pid(s.front_pid.load(std::memory_order_acquire)),
          panic(s.panic_latch.load(std::memory_order_acquire)),
          holds(s.user_holds_input()) {}
    bool operator==(const TapNews&) const = default;
};

}  // namespace

void EventTap::on_event(const RawInput& ev, const DisplayQuery& displays) {
    if (ev.from_xtest && state_->posted.claim(posted_kind(ev.kind), ev.detail, state_->now_ms())) return;
    const TapNews before(*state_);
    const uint64_t changes = state_->desktop_changes.load(std::memory_order_relaxed);
    dispatch(ev, displays);
    if (ev.kind == RawKind::Desktop || TapNews(*state_) != before) state_->news->ring();
    if (state_->desktop_changes.load(std::memory_order_relaxed) != changes) state_->desktop_news->ring();
}

void EventTap::dispatch(const RawInput& ev, const DisplayQuery& displays) {
    switch (ev.kind) {
        case RawKind::ButtonPress:
        case RawKind::ButtonRelease:
            if (ev.detail == kButtonLeft || ev.detail == kButtonRight)
                on_button(ev, ev.kind == RawKind::ButtonPress);
            else if (ev.kind == RawKind::ButtonPress && ev.detail >= kWheelUp && ev.detail <= kWheelRight)
                on_scroll(ev);
            break;
        case RawKind::Motion: on_motion(ev, displays); break;
        case RawKind::KeyPress: on_key(ev, true); break;
        case RawKind::KeyRelease: on_key(ev, false); break;
        case RawKind::Front:
            state_->front_pid.store(ev.front, std::memory_order_release);
            state_->desktop_changes.fetch_add(1, std::memory_order_release);
            break;
        case RawKind::Desktop: state_->desktop_changes.fetch_add(1, std::memory_order_release); break;
    }
}

bool EventTap::set_held(const RawInput& ev, bool is_button, bool down) {
    std::lock_guard lock(state_->held_mutex);
    UserHeld h{is_button, ev.device, ev.detail};
    if (down) return state_->user_held.insert(h).second;
    return state_->user_held.erase(h) > 0;
}

void EventTap::reconcile(InputMonitor& monitor) {
    std::set<UserHeld> held;
    {
        std::lock_guard lock(state_->held_mutex);
        held = state_->user_held;
    }
    std::vector<UserHeld> gone;
    for (const UserHeld& h : held)
        if (!monitor.still_down(h)) gone.push_back(h);
    // Events still to read came before the answers: a release among them is on its way, and a
    // hotkey's letter may follow its modifiers. They tell the truth first; the next look decides.
    if (gone.empty() || !monitor.caught_up()) return;
    {
        std::lock_guard lock(state_->held_mutex);
        for (const UserHeld& h : gone) state_->user_held.erase(h);
    }
    if (state_->user_holds_input()) return;
    // Modifiers and hotkey keys released while we were not looking.
    modifiers_down_.clear();
    hotkey_keys_down_.clear();
    chord_modifiers_.clear();
}

void EventTap::on_button(const RawInput& ev, bool down) {
    TapState& s = *state_;
    uint64_t now = s.now_ms();
    uint8_t button = ev.detail == kButtonLeft ? 0 : 1;
    set_held(ev, true, down);
    if (down) s.last_input_ms.store(now, std::memory_order_relaxed);
    if (point_in_hud_rect(s, ev.x, ev.y)) return;
    if (!s.game_frontmost.load(std::memory_order_relaxed)) return;
    std::lock_guard lock(s.recording_mutex);
    RecordingState& r = s.recording;
    if (!r.items) return;
    uint64_t t = item_time(r, now);
    if (down) {
        r.right_drag_dx = r.right_drag_dy = 0;
        r.items->push_back(recorded::Press{button, t, frac_x(r, ev.x), frac_y(r, ev.y)});
        return;
    }
    if (button == 1 && std::max(std::abs(r.right_drag_dx), std::abs(r.right_drag_dy)) >= kLookMinDrag) {
        r.items->push_back(recorded::Look{1, t, r.right_drag_dx, r.right_drag_dy});
        return;
    }
    r.items->push_back(recorded::Release{button, t, frac_x(r, ev.x), frac_y(r, ev.y)});
}

void EventTap::on_scroll(const RawInput& ev) {
    TapState& s = *state_;
    uint64_t now = s.now_ms();
    s.last_input_ms.store(now, std::memory_order_relaxed);
    // Only the vertical wheel has a line delta to record; sideways turns are input all the same.
    if (ev.detail != kWheelUp && ev.detail != kWheelDown) return;
    int32_t dy = ev.detail == kWheelUp ? 1 : -1;
    if (!s.game_frontmost.load(std::memory_order_relaxed)) return;
    std::lock_guard lock(s.recording_mutex);
    RecordingState& r = s.recording;
    if (r.items) r.items->push_back(recorded::Scroll{dy, item_time(r, now)});
}

void EventTap::on_motion(const RawInput& ev, const DisplayQuery& displays) {
    TapState& s = *state_;
    uint64_t now = s.now_ms();
    {
        std::lock_guard lock(s.pointer_mutex);
        PointerActivity& p = s.pointer;
        if (p.has_last) {
            double base = now - p.last_ms > kTravelWindowMs ? 0 : p.sum;
            p.sum = base + std::abs(ev.x - p.last_x) + std::abs(ev.y - p.last_y);
        }
        p.has_last = true;
        p.last_x = ev.x;
        p.last_y = ev.y;
        p.last_ms = now;
        if (p.sum >= kTravelForInput) {
            p.sum = 0;
            s.last_input_ms.store(now, std::memory_order_relaxed);
        }
    }
    if (s.corner_panic_on.load(std::memory_order_relaxed)) {
        if (auto list = displays()) {
            latch_in_corner(s, *list, ev.x, ev.y);
            std::lock_guard lock(s.displays_mutex);
            s.displays = std::move(*list);
        }
    }
    if (!s.game_frontmost.load(std::memory_order_relaxed)) return;
    std::lock_guard lock(s.recording_mutex);
    RecordingState& r = s.recording;
    if (!r.items) return;
    bool right_drag = false;
    {
        std::lock_guard held(s.held_mutex);
        for (const UserHeld& h : s.user_held)
            if (h.is_button && h.detail == kButtonRight) right_drag = true;
    }
    if (right_drag) {
        r.right_drag_dx += ev.dx;
        r.right_drag_dy += ev.dy;
    }
    r.move_acc_dx += ev.dx;
    r.move_acc_dy += ev.dy;
    uint64_t t = item_time(r, now);
    if (t < r.last_move_ms + kMoveItemEveryMs) return;
    r.last_move_ms = t;
    r.items->push_back(recorded::Move{t, frac_x(r, ev.x), frac_y(r, ev.y), r.move_acc_dx, r.move_acc_dy});
    r.move_acc_dx = r.move_acc_dy = 0;
}

uint64_t EventTap::user_modifier_flags() const {
    uint64_t flags = 0;
    for (const std::string& name : modifiers_down_) flags |= modifier_flag(name);
    return flags;
}

void EventTap::on_key(const RawInput& ev, bool down) {
    TapState& s = *state_;
    uint64_t now = s.now_ms();
    const std::string name = ev.key.value_or("");

    // Every event of a hotkey ends here: not recorded, not input.
    if (!down && hotkey_keys_down_.erase(ev.detail) > 0) return;
    uint64_t flags = user_modifier_flags();
    if (down && is_hotkey_letter(name) && (flags & kControlMask) && (flags & kAlternateMask)) {
        hotkey_keys_down_.insert(ev.detail);
        // The chord's modifiers belong to the hotkey too: were their releases recorded, a
        // recording that this hotkey stops after they come would end holding them.
        std::set<std::string> chord;
        for (const std::string& m : modifiers_down_)
            if (modifier_flag(m) & (kControlMask | kAlternateMask)) chord.insert(m);
        chord_modifiers_.insert(chord.begin(), chord.end());
        drop_chord_presses(s, chord);
        s.hotkeys->send(hotkey_for(name));
        return;
    }

    // Raw keys never repeat: a key held until now was input all along, so its hold ends
    // with input, as the last repeat of a held key would.
    if (set_held(ev, false, down) && !down) s.last_input_ms.store(now, std::memory_order_relaxed);
    if (ev.key && is_modifier_key(name)) {
        if (down)
            modifiers_down_.insert(name);
        else
            modifiers_down_.erase(name);
        s.last_input_ms.store(now, std::memory_order_relaxed);
        if (name == "cmd" || modifier_flag(name) == 0) return;
        // A press starts afresh; the release of a hotkey's modifier is the hotkey's own.
        if (chord_modifiers_.erase(name) > 0 && !down) return;
        push_key_item(s, name, down);
        return;
    }
    if (down) s.last_input_ms.store(now, std::memory_order_relaxed);
    if (!ev.key) return;
    push_key_item(s, name, down);
}

}  // namespace vornik
