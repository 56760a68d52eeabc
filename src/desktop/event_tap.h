// The event tap: turns the user's raw input into the last-input time, the corner stop, the three
// hotkeys and, while recording, recorded items. It only listens and ignores what we posted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "desktop/platform_monitor.h"
#include "desktop/tap_state.h"

namespace vornik {

using DisplayQuery = std::function<std::expected<std::vector<Rect>, std::string>()>;

// The tap's own context: the shared state and what it must remember between raw events.
class EventTap {
public:
    explicit EventTap(std::shared_ptr<TapState> state) : state_(std::move(state)) {}

    void on_event(const RawInput& ev, const DisplayQuery& displays);
    // Forgets keys and buttons the server no longer has down (a release we never saw).
    void reconcile(InputMonitor& monitor);

private:
    void dispatch(const RawInput& ev, const DisplayQuery& displays);
    void on_button(const RawInput& ev, bool down);
    void on_scroll(const RawInput& ev);
    void on_motion(const RawInput& ev, const DisplayQuery& displays);
    void on_key(const RawInput& ev, bool down);
    // True when the set changed.
    bool set_held(const RawInput& ev, bool is_button, bool down);
    uint64_t user_modifier_flags() const;

    std::shared_ptr<TapState> state_;
    std::set<std::string> modifiers_down_;  // the user's modifier keys, by table name
    std::set<uint32_t> hotkey_keys_down_;   // keycodes whose press was a hotkey
    std::set<std::string> chord_modifiers_;  // modifiers that were part of a hotkey until they go up
};

// While the corner stop is armed, latches it when the point lies in a corner of a display the
// watch saw last. For the poster, which sees the pointer before each of its own moves.
void check_corner(TapState& state, double x, double y);

// Appends KeyDown or KeyUp while a recording is on and the target is in front.
void push_key_item(TapState& state, std::string_view name, bool down);

inline constexpr uint64_t kControlMask = 0x40000;
inline constexpr uint64_t kAlternateMask = 0x80000;

using MonitorOpener = std::function<std::expected<std::unique_ptr<InputMonitor>, std::string>()>;

// Body of the thread "vornik-tap": opens the watch, reports whether it runs, then serves it
// until its connection breaks, when it clears `tap_running`.
void tap_thread(std::shared_ptr<TapState> state, const MonitorOpener& open,
                std::function<void(bool)> report);

// Sleeps between the supervisor's looks; false ends the supervisor (tests only).
using SupervisorPause = std::function<bool(std::chrono::milliseconds)>;
inline constexpr std::chrono::milliseconds kSupervisorRetry{2000};
// Starts the tap whenever it does not run, looking every 2 s.
void tap_supervisor(std::shared_ptr<TapState> state, const MonitorOpener& open, const SupervisorPause& pause);
// Runs the supervisor on a thread of its own for the rest of the process.
void spawn_tap_supervisor(std::shared_ptr<TapState> state, MonitorOpener open);

}  // namespace vornik
