// What a run reports and what its steps give back: run events, statuses, pause and stop
// reasons, step outcomes and the inputs a run holds down, with their JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/host.h"
#include "core/recipe.h"

namespace vornik {

enum class PauseReason : uint8_t { manual, focus, hands, window_changed, stalled };
inline constexpr const char* kPauseReasonNames[] = {"manual", "focus", "hands", "window_changed",
                                                    "stalled"};
// How the pause log line names the reason.
inline constexpr const char* kPauseReasonTitles[] = {"Manual", "Focus", "Hands", "WindowChanged",
                                                     "Stalled"};
inline const char* pause_reason_name(PauseReason r) { return kPauseReasonNames[static_cast<int>(r)]; }
inline const char* pause_reason_title(PauseReason r) {
    return kPauseReasonTitles[static_cast<int>(r)];
}
// focus, hands and window_changed end by themselves.
inline bool is_automatic(PauseReason r) {
    return r == PauseReason::focus || r == PauseReason::hands || r == PauseReason::window_changed;
}

namespace stop_reason {
struct User {  // a Stop request on the control channel
    bool operator==(const User&) const = default;
};
struct Panic {  // the corner stop fired
    bool operator==(const Panic&) const = default;
};
struct GameClosed {
    bool operator==(const GameClosed&) const = default;
};
struct TimeLimit {
    bool operator==(const TimeLimit&) const = default;
};
struct LoopLimit {
    bool operator==(const LoopLimit&) const = default;
};
struct Ended {  // the run went past its last step
    bool operator==(const Ended&) const = default;
};
struct Recipe {  // a stop flow or step, a host's input error, or why a step cannot run
    std::optional<std::string> message;
    bool operator==(const Recipe&) const = default;
};
struct Invalid {  // the problems found before the run began, in the order found
    std::vector<std::string> errors;
    bool operator==(const Invalid&) const = default;
};
}  // namespace stop_reason
using StopReason =
    std::variant<stop_reason::User, stop_reason::Panic, stop_reason::GameClosed,
                 stop_reason::TimeLimit, stop_reason::LoopLimit, stop_reason::Ended,
                 stop_reason::Recipe, stop_reason::Invalid>;
inline constexpr const char* kStopReasonNames[] = {"user",       "panic",     "game_closed",
                                                   "time_limit", "loop_limit", "ended",
                                                   "recipe",     "invalid"};

enum class Tone : uint8_t { normal, warn, bad };
inline constexpr const char* kToneNames[] = {"normal", "warn", "bad"};

namespace run_status {
struct Running {
    bool operator==(const Running&) const = default;
};
struct Paused {
    PauseReason reason = PauseReason::manual;
    bool resuming = false;               // guards clear, the countdown to resuming runs
    std::optional<PauseReason> waiting;  // the guard holding up a resume the user asked for
    bool operator==(const Paused&) const = default;
};
struct Stopped {
    StopReason reason;
    bool operator==(const Stopped&) const = default;
};
}  // namespace run_status
using RunStatus = std::variant<run_status::Running, run_status::Paused, run_status::Stopped>;

namespace run_event {
struct State {
    RunStatus status;
    bool operator==(const State&) const = default;
};
struct Step {  // just before step `index` executes
    uint64_t index = 0;
    bool operator==(const Step&) const = default;
};
struct Var {
    std::string name;
    double value = 0;
    bool operator==(const Var&) const = default;
};
struct Loop {
    uint64_t count = 0;
    bool operator==(const Loop&) const = default;
};
struct Watcher {
    uint64_t index = 0;
    bool operator==(const Watcher&) const = default;
};
struct Notice {
    std::string message;
    bool operator==(const Notice&) const = default;
};
struct Log {
    std::string line;
    Tone tone = Tone::normal;
    bool operator==(const Log&) const = default;
};
}  // namespace run_event
using RunEvent = std::variant<run_event::State, run_event::Step, run_event::Var, run_event::Loop,
                              run_event::Watcher, run_event::Notice, run_event::Log>;

// What a step, one check between steps or one wait gives back.
namespace outcome {
struct Stop {  // the run ends
    StopReason reason;
    bool operator==(const Stop&) const = default;
};
struct WatcherFired {  // abandon the current step and follow the flow
    Flow flow;
    bool operator==(const WatcherFired&) const = default;
};
struct Continue {  // next, goto a label, or stop
    Flow flow = flow::Next{};
    bool operator==(const Continue&) const = default;
};
}  // namespace outcome
using StepOutcome = std::variant<outcome::Stop, outcome::WatcherFired, outcome::Continue>;

inline StepOutcome continue_next() { return outcome::Continue{flow::Next{}}; }
inline bool is_continue(const StepOutcome& o) {
    return std::holds_alternative<outcome::Continue>(o);
}
inline bool is_continue_next(const StepOutcome& o) {
    auto* c = std::get_if<outcome::Continue>(&o);
    return c && std::holds_alternative<flow::Next>(c->flow);
}
inline StepOutcome stop_with(StopReason reason) { return outcome::Stop{std::move(reason)}; }
inline StepOutcome stop_recipe(std::optional<std::string> message) {
    return outcome::Stop{stop_reason::Recipe{std::move(message)}};
}

// An input a step pressed and has not released.
namespace held {
struct Key {  // the name exactly as it was pressed, before any lower-casing
    std::string name;
    bool operator==(const Key&) const = default;
};
struct Button {  // 0 left, 1 right
    uint8_t button = 0;
    bool operator==(const Button&) const = default;
};
}  // namespace held
using HeldInput = std::variant<held::Key, held::Button>;

// JSON forms, compact (no whitespace). A run event is what the pages receive as "run".
std::string run_event_json(const RunEvent& event);
std::string run_status_json(const RunStatus& status);  // the status object with "state" first
std::string stop_reason_json(const StopReason& reason);
std::string step_outcome_json(const StepOutcome& outcome);
std::string held_input_json(const HeldInput& held);
std::string input_action_json(const InputAction& action);
std::string host_status_json(const HostStatus& status);

// The text that tells the user why a run ended; none after a Stop request.
std::optional<std::string> end_text(const StopReason& reason, std::string_view target);

}  // namespace vornik
