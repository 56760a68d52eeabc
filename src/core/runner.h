// The working record of one run and the operations every step is built from: the checks
// between steps, pausing, waiting in slices, sending input and keeping track of held input.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/doorbell.h"
#include "core/host.h"
#include "core/recipe.h"
#include "core/run_records.h"
#include "core/time.h"

namespace vornik {

// ---- Control channel -------------------------------------------------------
// Requests to a run. Unbounded, so sending never blocks; the run reads it without waiting.
enum class RunControl : uint8_t { pause = 0, resume = 1, stop = 2 };

namespace detail {
struct ControlQueue {
    std::mutex mutex;
    std::deque<uint8_t> bytes;
    std::shared_ptr<Doorbell> bell;  // rung after each byte, so a sleeping run looks at once
};
}  // namespace detail

class ControlSender {
public:
    ControlSender() = default;
    explicit ControlSender(std::shared_ptr<detail::ControlQueue> q) : q_(std::move(q)) {}
    void send(RunControl c) const { send_byte(static_cast<uint8_t>(c)); }
    // Any byte; the run treats unknown ones as Stop.
    void send_byte(uint8_t b) const;

private:
    std::shared_ptr<detail::ControlQueue> q_;
};

class ControlReceiver {
public:
    ControlReceiver() = default;  // a channel nobody sends on
    explicit ControlReceiver(std::shared_ptr<detail::ControlQueue> q) : q_(std::move(q)) {}
    // The oldest waiting byte; none when empty or when every sender is gone.
    std::optional<uint8_t> try_recv();
    // Every byte sent from now on rings the bell too.
    void ring_on(std::shared_ptr<Doorbell> bell);

private:
    std::shared_ptr<detail::ControlQueue> q_;
};

std::pair<ControlSender, ControlReceiver> make_control_channel();

// ---- The run's working record ---------------------------------------------
// Every run event goes through here, one at a time, on the run thread.
using EventSink = std::function<void(const RunEvent&)>;

struct Runner {
    std::optional<Rect> baseline;        // the window rectangle the window guard compares with
    std::optional<uint64_t> last_hash;   // the frame fingerprint the stall guard saw last
    ControlReceiver control;
    std::vector<HeldInput> held;         // pressed by steps and not yet released, in order
    std::vector<Instant> watcher_due;    // one per watcher; zero: due at the first check
    std::optional<std::string> watch_box;
    Instant started_at = 0;
    Instant stall_since = 0;
    Instant next_stall_check = 0;
    Duration paused_total = 0;
    std::optional<Instant> last_deadline;  // of the last wait that ran to its end
    Host* host = nullptr;                  // borrowed from the run thread
    Recipe recipe;
    EventSink sink;
    std::map<std::string, double, std::less<>> vars;
    std::map<uint64_t, uint32_t> counts;  // per step: repeat passes or failures
    uint64_t loops = 0;
    uint64_t start_index = 0;
    bool in_watcher = false;
    // Steps executed since the run thread last slept; bounds recipes that never wait.
    uint32_t steps_since_sleep = 0;
    // Screen readings so far; a wait whose last check read the screen leaves no deadline.
    uint64_t readings = 0;
    // The host rings a bell when anything a check reads changes: waits sleep longer than a slice.
    bool host_tells_news = false;

    Runner(Host& h, Recipe r, ControlReceiver c, EventSink s);
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;
    Runner(Runner&&) = default;
    Runner& operator=(Runner&&) = default;
    ~Runner() = default;

    // A runner without a run, for checking one condition: nobody sends on its channel and
    // its sink drops every event.
    static Runner for_check(Host& h, Recipe r);

    Host& h() { return *host; }
};

// ---- Events ----------------------------------------------------------------
void emit(Runner& r, RunEvent event);
void log_line(Runner& r, std::string line, Tone tone);
void emit_status(Runner& r, RunStatus status);

// ---- Checks, pausing, waiting ---------------------------------------------
inline constexpr Duration kWaitSlice = from_ms(20);
// The longest sleep of a wait on a host that rings its news bell: everything a check reads
// wakes the run, and the watchers, the stall guard and the time limit bound the sleep too.
inline constexpr Duration kNewsSlice = from_ms(250);
inline constexpr Duration kPausePoll = from_ms(50);
inline constexpr Duration kResumeCountdown = from_s(3);
inline constexpr Duration kHandsOffAfter = from_ms(400);
inline constexpr Duration kWaitChainWindow = from_ms(300);
inline constexpr Duration kStallLookEvery = from_s(5);
inline constexpr const char* kStallNotice = "Nothing has changed on screen, so the run paused.";

// Control channel, status, guards, time limit, stall guard, watchers, in that order.
// Continue with next when nothing happened.
StepOutcome check_between_steps(Runner& r);
// The first guard that is not clear: focus, hands (not in watch mode), window_changed.
std::optional<PauseReason> guard_reason(const Runner& r, const HostStatus& status);
// Releases everything, reports the pause and polls until the run may resume (Continue
// with next, held input pressed again) or must stop.
StepOutcome pause_run(Runner& r, PauseReason reason);
// Waits the duration in slices, checking before each (on a host that tells its news, a slice
// lasts until news or the next thing due); paused time stretches the deadline, and a wait right
// after another is measured from that one's deadline.
StepOutcome wait_for(Runner& r, Duration d);
// A wait while a step holds a key or button for a time: measured from its own start, so the
// hold never comes out shorter because of chaining; the waits after it chain onto it.
StepOutcome hold_for(Runner& r, Duration d);
// The run thread's only way to sleep: every sleep goes through here.
void doze(Runner& r, Duration d);
// Sleeps one wait slice when the run has executed many steps without sleeping, so a recipe
// that never waits neither starves the machine nor floods the sink. Call before each step.
void yield_if_busy(Runner& r);
inline constexpr uint32_t kBusyStepLimit = 8;

// ---- Input -----------------------------------------------------------------
// Checks between steps, then posts; a host failure stops the run with its text.
StepOutcome send_input(Runner& r, const InputAction& action);
StepOutcome press_button(Runner& r, uint8_t button);
StepOutcome release_button(Runner& r, uint8_t button);
StepOutcome hold_key(Runner& r, const std::string& key);
StepOutcome release_key(Runner& r, const std::string& key);
StepOutcome tap_key(Runner& r, const std::string& key, Duration hold);
// Releases everything the host holds and forgets `held`.
void release_held_inputs(Runner& r);
// Takes every waiting request; true when one of them was a Stop (or an unknown byte).
bool stop_waiting(Runner& r);

// ---- Reading the screen ----------------------------------------------------
// Every reading goes through these: a wait after a slow reading must not be shortened by
// chaining onto the deadline of the wait before the reading, so they forget that deadline.
Result<std::vector<TextItem>> read_box_text(Runner& r, const Rect& box);
Result<std::optional<Point>> locate_text_in_box(Runner& r, const Rect& box, std::string_view text);
Result<std::array<uint8_t, 3>> box_mean_color(Runner& r, const Rect& box);
Result<std::vector<uint8_t>> box_thumbnail_rgb(Runner& r, const Rect& box);
// The first box of the recipe with exactly this name.
const Region* find_box(const Recipe& recipe, std::string_view name);

// ---- Steps -----------------------------------------------------------------
// Executes step `index` (runner_steps.cpp). Stop or WatcherFired come back unchanged as soon
// as anything inside the step gives one; what the step pressed stays in `held`.
StepOutcome execute_step(Runner& r, size_t index);

// ---- The run thread --------------------------------------------------------
struct RunRequest {
    Recipe recipe;
    ControlReceiver control;
    std::string target;                    // the target's name, for end texts
    std::optional<std::string> watch_box;  // a watch-while-you-play run
    uint64_t start_index = 0;
};

// What belongs to the application, supplied by whoever starts the run.
struct RunHooks {
    std::function<std::unique_ptr<Host>()> make_host;  // required
    EventSink sink;                                    // empty: events are dropped
    // The recipe's problems; empty: validate_recipe.
    std::function<std::vector<std::string>(const Recipe&)> problems;
    // A watch run: the extra problem with the watch box, and the watch loop giving the
    // reason the run ends; empty: watch_problem and run_watch of watch_mode.h.
    std::function<std::optional<std::string>(const Recipe&, const std::string&)> watch_problem;
    std::function<StopReason(Runner&)> watch;
    // The end-of-run notification; empty: the host posts it.
    std::function<void(const std::string&)> notify;
    std::function<void()> remove_control;  // drop the control sender, under the run lock
    std::function<void(std::optional<std::string>)> set_idle;  // idle phase with this message
};

// The body of the run thread; returns the reason the run ended.
StopReason run_thread(RunRequest request, RunHooks hooks);
// Starts run_thread on a thread named "vornik-run".
std::thread start_run_thread(RunRequest request, RunHooks hooks);

// The step loop of a normal run, from `start_index`; releases held input before it returns.
StopReason run_steps(Runner& r);

}  // namespace vornik
