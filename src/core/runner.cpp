#include "core/runner.h"

#include <pthread.h>

#include <algorithm>
#include <fmt/format.h>

#include "core/conditions.h"
#include "core/text.h"
#include "core/validate.h"
#include "core/watch_mode.h"

namespace vornik {

// ---- Control channel -------------------------------------------------------

void ControlSender::send_byte(uint8_t b) const {
    if (!q_) return;
    std::shared_ptr<Doorbell> bell;
    {
        std::lock_guard lock(q_->mutex);
        q_->bytes.push_back(b);
        bell = q_->bell;
    }
    if (bell) bell->ring();
}

void ControlReceiver::ring_on(std::shared_ptr<Doorbell> bell) {
    if (!q_) return;
    std::lock_guard lock(q_->mutex);
    q_->bell = std::move(bell);
}

std::optional<uint8_t> ControlReceiver::try_recv() {
    if (!q_) return std::nullopt;
    std::lock_guard lock(q_->mutex);
    if (q_->bytes.empty()) return std::nullopt;
    uint8_t b = q_->bytes.front();
    q_->bytes.pop_front();
    return b;
}

std::pair<ControlSender, ControlReceiver> make_control_channel() {
    auto q = std::make_shared<detail::ControlQueue>();
    return {ControlSender(q), ControlReceiver(q)};
}

// ---- Runner ----------------------------------------------------------------

Runner::Runner(Host& h, Recipe r, ControlReceiver c, EventSink s)
    : control(std::move(c)), host(&h), recipe(std::move(r)), sink(std::move(s)) {
    watcher_due.assign(recipe.watchers.size(), 0);
}

Runner Runner::for_check(Host& h, Recipe r) {
    return Runner(h, std::move(r), ControlReceiver{}, [](const RunEvent&) {});
}

void emit(Runner& r, RunEvent event) {
    if (r.sink) r.sink(event);
}

void log_line(Runner& r, std::string line, Tone tone) {
    emit(r, run_event::Log{std::move(line), tone});
}

void emit_status(Runner& r, RunStatus status) { emit(r, run_event::State{std::move(status)}); }

// ---- Checks ----------------------------------------------------------------

std::optional<PauseReason> guard_reason(const Runner& r, const HostStatus& status) {
    if (!status.focused) return PauseReason::focus;
    if (status.idle_for < kHandsOffAfter && !r.watch_box) return PauseReason::hands;
    if (r.baseline && (!status.window || *status.window != *r.baseline)) {
        return PauseReason::window_changed;
    }
    return std::nullopt;
}

namespace {

// Steps 1 to 3: the channel, the status and the guards; pauses happen in here.
StepOutcome check_channel_and_guards(Runner& r) {
    for (;;) {
        while (auto byte = r.control.try_recv()) {
            if (*byte == static_cast<uint8_t>(RunControl::pause)) {
                StepOutcome o = pause_run(r, PauseReason::manual);
                if (!is_continue(o)) return o;
            } else if (*byte != static_cast<uint8_t>(RunControl::resume)) {
                return stop_with(stop_reason::User{});
            }
        }
        HostStatus status = r.h().host_status();
        if (status.panic) return stop_with(stop_reason::Panic{});
        if (!status.open) return stop_with(stop_reason::GameClosed{});
        auto guard = guard_reason(r, status);
        if (!guard) return continue_next();
        StepOutcome o = pause_run(r, *guard);
        if (!is_continue(o)) return o;
    }
}

StepOutcome check_stall(Runner& r, Instant now) {
    const auto& stall_s = r.recipe.limits.stall_s;
    if (r.watch_box || !stall_s || now < r.next_stall_check) return continue_next();
    r.next_stall_check = sat_add(now, kStallLookEvery);
    uint64_t h = r.h().frame_fingerprint();
    if (h != 0 && r.last_hash == h) {
        if (to_s(sat_sub(now, r.stall_since)) >= *stall_s) {
            r.h().notify_in_background(kStallNotice);
            StepOutcome o = pause_run(r, PauseReason::stalled);
            if (!is_continue(o)) return o;
        }
    } else if (h != 0) {
        r.last_hash = h;
        r.stall_since = now;
    } else if (r.last_hash) {
        r.last_hash.reset();
        r.stall_since = now;
    }
    return continue_next();
}

StepOutcome check_watchers(Runner& r) {
    for (size_t j = 0; j < r.recipe.watchers.size(); ++j) {
        const Watcher& w = r.recipe.watchers[j];
        if (r.watch_box && !cond_looks_at_box(w.cond, *r.watch_box)) continue;
        Instant now = r.h().clock_now();
        if (now < r.watcher_due[j]) continue;
        r.watcher_due[j] = sat_add(now, from_ms(w.every_ms));
        r.in_watcher = true;
        std::optional<bool> answer = eval_cond(r, w.cond);
        r.in_watcher = false;
        if (answer != true) continue;
        r.watcher_due[j] = sat_add(now, from_ms(w.cooldown_ms));
        emit(r, run_event::Watcher{j});
        log_line(r, "Watcher fired", Tone::warn);
        return outcome::WatcherFired{clone_flow(w.then)};
    }
    return continue_next();
}

}  // namespace

StepOutcome check_between_steps(Runner& r) {
    StepOutcome o = check_channel_and_guards(r);
    if (!is_continue(o)) return o;
    Instant now = r.h().clock_now();
    const auto& max_s = r.recipe.limits.max_runtime_s;
    if (max_s && to_s(sat_sub(now, r.started_at)) >= *max_s) {
        return stop_with(stop_reason::TimeLimit{});
    }
    o = check_stall(r, now);
    if (!is_continue(o)) return o;
    return check_watchers(r);
}

// ---- Pausing ---------------------------------------------------------------

namespace {

// How long a pause may sleep before it looks again. On a host that tells its news only the
// clock can end a sleep early: the hands coming off (400 ms after the last input) and the end
// of the countdown.
Duration pause_sleep(const Runner& r, const HostStatus& status, std::optional<PauseReason> guard,
                     std::optional<Instant> counting_since, Instant now) {
    if (!r.host_tells_news) return kPausePoll;
    Instant due = sat_add(now, kNewsSlice);
    if (guard == PauseReason::hands) due = std::min(due, sat_add(now, sat_sub(kHandsOffAfter, status.idle_for)));
    if (counting_since) due = std::min(due, sat_add(*counting_since, kResumeCountdown));
    return std::max(kWaitSlice, sat_sub(due, now));
}

}  // namespace

StepOutcome pause_run(Runner& r, PauseReason reason) {
    Host& host = r.h();
    const Instant t0 = host.clock_now();
    // `held` stays as it is so the same inputs can be pressed again on resume.
    host.release_all_inputs();
    bool automatic = is_automatic(reason);
    emit_status(r, run_status::Paused{reason, false, std::nullopt});
    log_line(r, fmt::format("Paused ({}), keys released", pause_reason_title(reason)), Tone::warn);

    bool resuming_shown = false;
    bool requested = false;
    bool clear = false;  // guards clear since clear_since
    Instant clear_since = 0;
    // The guard last announced as holding up a resume; kNone when none (a plain int keeps
    // g++ from a false uninitialised warning on optional comparisons).
    constexpr int kNone = -1;
    int last_waiting = kNone;
    for (;;) {
        if (auto byte = r.control.try_recv()) {
            if (*byte == static_cast<uint8_t>(RunControl::pause)) {
                if (automatic) {
                    reason = PauseReason::manual;
                    automatic = false;
                    resuming_shown = false;
                    clear = false;
                    emit_status(r, run_status::Paused{reason, false, std::nullopt});
                }
            } else if (*byte == static_cast<uint8_t>(RunControl::resume)) {
                requested = true;
            } else {
                return stop_with(stop_reason::User{});
            }
        }
        HostStatus status = host.host_status();
        if (status.panic) return stop_with(stop_reason::Panic{});
        if (!status.open) return stop_with(stop_reason::GameClosed{});
        // A focus or hands pause follows a guarded window too: one during which the window
        // moved would otherwise wait for a Resume while showing its own reason.
        bool follow = reason == PauseReason::window_changed || requested ||
                      (automatic && r.baseline);
        if (follow && status.window) r.baseline = status.window;
        auto guard = guard_reason(r, status);
        Instant now = host.clock_now();
        if (!guard) {
            if (automatic || requested) {
                if (!clear) {
                    clear = true;
                    clear_since = now;
                }
                if (!resuming_shown) {
                    emit_status(r, run_status::Paused{reason, true, std::nullopt});
                    last_waiting = kNone;
                }
                if (to_s(sat_sub(now, clear_since)) >= to_s(kResumeCountdown)) break;
                resuming_shown = true;
            }
        } else {
            std::optional<PauseReason> waiting;
            if (requested) waiting = *guard;
            int waiting_code = requested ? static_cast<int>(*guard) : kNone;
            if (resuming_shown || waiting_code != last_waiting) {
                emit_status(r, run_status::Paused{reason, false, waiting});
                last_waiting = waiting_code;
            }
            resuming_shown = false;
            clear = false;
        }
        doze(r, pause_sleep(r, status, guard, clear && (automatic || requested) ? std::optional(clear_since) : std::nullopt,
                            now));
    }

    for (const HeldInput& h : r.held) {
        // A refusal (the window is gone, say) shows up at the next input or check.
        if (auto* b = std::get_if<held::Button>(&h)) {
            (void)host.perform_input_action(input::ButtonDown{b->button});
        } else {
            (void)host.perform_input_action(input::KeyDown{std::get<held::Key>(h).name});
        }
    }
    const Instant resumed = host.clock_now();
    r.paused_total = sat_add(r.paused_total, sat_sub(resumed, t0));
    // Paused time is not time in which the screen stood still: after any pause the stall
    // guard counts anew, or a long focus pause would end straight in a stalled one.
    r.stall_since = resumed;
    emit_status(r, run_status::Running{});
    log_line(r, "Guard clear, resumed", Tone::normal);
    return continue_next();
}

// ---- Waiting ---------------------------------------------------------------

void doze(Runner& r, Duration d) {
    r.steps_since_sleep = 0;
    r.h().sleep_for(d);
}

void yield_if_busy(Runner& r) {
    if (r.steps_since_sleep >= kBusyStepLimit) doze(r, kWaitSlice);
    ++r.steps_since_sleep;
}

namespace {

// How long a wait may sleep before its next check. A host that tells its news wakes the run
// for anything the guards and the channel look at, so only what falls due by the clock bounds
// the sleep: a watcher, the stall guard's look and the time limit. Never below a slice, as
// before, so a due watcher costs no more checks than it did.
Duration next_sleep(const Runner& r, Instant now, Instant deadline) {
    const Duration left = sat_sub(deadline, now);
    if (!r.host_tells_news) return std::min(left, kWaitSlice);
    Instant due = sat_add(now, kNewsSlice);
    for (size_t j = 0; j < r.recipe.watchers.size(); ++j) {
        if (r.watch_box && !cond_looks_at_box(r.recipe.watchers[j].cond, *r.watch_box)) continue;
        due = std::min(due, r.watcher_due[j]);
    }
    if (!r.watch_box && r.recipe.limits.stall_s) due = std::min(due, r.next_stall_check);
    if (const auto& max_s = r.recipe.limits.max_runtime_s) due = std::min(due, sat_add(r.started_at, from_s(*max_s)));
    return std::min(left, std::max(kWaitSlice, sat_sub(due, now)));
}

StepOutcome wait_until_deadline(Runner& r, Duration d, bool chain) {
    Instant now = r.h().clock_now();
    Instant base = now;
    if (chain && r.last_deadline &&
        (*r.last_deadline > now || sat_sub(now, *r.last_deadline) < kWaitChainWindow)) {
        base = *r.last_deadline;
    }
    Instant deadline = sat_add(base, d);
    Duration paused_before = r.paused_total;
    for (;;) {
        const uint64_t readings_before = r.readings;
        StepOutcome o = check_between_steps(r);
        if (!is_continue(o)) return o;
        deadline = sat_add(deadline, sat_sub(r.paused_total, paused_before));
        paused_before = r.paused_total;
        now = r.h().clock_now();
        if (now >= deadline) {
            // A watcher that read the screen in this last check did so after the deadline.
            if (r.readings == readings_before) {
                r.last_deadline = deadline;
            } else {
                r.last_deadline.reset();
            }
            return continue_next();
        }
        doze(r, next_sleep(r, now, deadline));
    }
}

}  // namespace

StepOutcome wait_for(Runner& r, Duration d) { return wait_until_deadline(r, d, true); }

StepOutcome hold_for(Runner& r, Duration d) { return wait_until_deadline(r, d, false); }

// ---- Input -----------------------------------------------------------------

StepOutcome send_input(Runner& r, const InputAction& action) {
    StepOutcome o = check_between_steps(r);
    if (!is_continue(o)) return o;
    Status posted = r.h().perform_input_action(action);
    if (!posted) return stop_recipe(posted.error());
    return continue_next();
}

StepOutcome press_button(Runner& r, uint8_t button) {
    StepOutcome o = send_input(r, input::ButtonDown{button});
    if (is_continue(o)) r.held.emplace_back(std::in_place_type<held::Button>, button);
    return o;
}

StepOutcome release_button(Runner& r, uint8_t button) {
    StepOutcome o = send_input(r, input::ButtonUp{button});
    if (is_continue(o)) std::erase(r.held, HeldInput{held::Button{button}});
    return o;
}

StepOutcome hold_key(Runner& r, const std::string& key) {
    StepOutcome o = send_input(r, input::KeyDown{key});
    if (is_continue(o)) r.held.emplace_back(std::in_place_type<held::Key>, key);
    return o;
}

StepOutcome release_key(Runner& r, const std::string& key) {
    StepOutcome o = send_input(r, input::KeyUp{key});
    if (is_continue(o)) std::erase(r.held, HeldInput{held::Key{key}});
    return o;
}

StepOutcome tap_key(Runner& r, const std::string& key, Duration hold) {
    StepOutcome o = hold_key(r, key);
    if (!is_continue(o)) return o;
    o = hold_for(r, hold);
    if (!is_continue(o)) return o;
    return release_key(r, key);
}

void release_held_inputs(Runner& r) {
    r.h().release_all_inputs();
    r.held.clear();
}

bool stop_waiting(Runner& r) {
    bool stop = false;
    while (auto byte = r.control.try_recv()) {
        if (*byte != static_cast<uint8_t>(RunControl::pause) &&
            *byte != static_cast<uint8_t>(RunControl::resume)) {
            stop = true;
        }
    }
    return stop;
}

// ---- Reading the screen ----------------------------------------------------

Result<std::vector<TextItem>> read_box_text(Runner& r, const Rect& box) {
    r.last_deadline.reset();
    ++r.readings;
    return r.h().read_box_text(box);
}

Result<std::optional<Point>> locate_text_in_box(Runner& r, const Rect& box, std::string_view text) {
    r.last_deadline.reset();
    ++r.readings;
    return r.h().locate_text_in_box(box, text);
}

Result<std::array<uint8_t, 3>> box_mean_color(Runner& r, const Rect& box) {
    r.last_deadline.reset();
    ++r.readings;
    return r.h().box_mean_color(box);
}

Result<std::vector<uint8_t>> box_thumbnail_rgb(Runner& r, const Rect& box) {
    r.last_deadline.reset();
    ++r.readings;
    return r.h().box_thumbnail_rgb(box);
}

const Region* find_box(const Recipe& recipe, std::string_view name) {
    for (const Region& box : recipe.regions) {
        if (box.name == name) return &box;
    }
    return nullptr;
}

// ---- The run ---------------------------------------------------------------

StopReason run_steps(Runner& r) {
    const size_t n = r.recipe.steps.size();
    uint64_t i = r.start_index;
    for (;;) {
        if (i >= n) {
            release_held_inputs(r);
            return stop_reason::Ended{};
        }
        yield_if_busy(r);
        emit(r, run_event::Step{i});
        StepOutcome o = execute_step(r, static_cast<size_t>(i));
        Flow next;
        if (auto* s = std::get_if<outcome::Stop>(&o)) {
            release_held_inputs(r);
            return std::move(s->reason);
        }
        if (auto* w = std::get_if<outcome::WatcherFired>(&o)) {
            release_held_inputs(r);
            next = std::move(w->flow);
        } else {
            next = std::move(std::get<outcome::Continue>(o).flow);
        }
        if (std::holds_alternative<flow::Next>(next)) {
            ++i;
        } else if (auto* g = std::get_if<flow::Goto>(&next)) {
            auto at = find_label_index(r.recipe.steps, g->label);
            if (!at) {
                release_held_inputs(r);
                return stop_reason::Recipe{fmt::format("No label {}", g->label)};
            }
            i = *at;
        } else {
            release_held_inputs(r);
            return stop_reason::Recipe{std::get<flow::Stop>(next).message};
        }
    }
}

StopReason run_thread(RunRequest request, RunHooks hooks) {
    std::unique_ptr<Host> host = hooks.make_host();
    StopReason reason;
    {
        Runner r(*host, std::move(request.recipe), std::move(request.control),
                 std::move(hooks.sink));
        r.watch_box = request.watch_box;
        r.start_index = request.start_index;

        std::vector<std::string> problems =
            hooks.problems ? hooks.problems(r.recipe) : validate_recipe(r.recipe);
        if (r.watch_box) {
            auto p = hooks.watch_problem ? hooks.watch_problem(r.recipe, *r.watch_box)
                                         : watch_problem(r.recipe, *r.watch_box);
            if (p) problems.push_back(std::move(*p));
        }
        if (!problems.empty()) {
            reason = stop_reason::Invalid{std::move(problems)};
            emit_status(r, run_status::Stopped{reason});
        } else {
            Instant now = host->clock_now();
            r.started_at = now;
            r.stall_since = now;
            r.baseline = host->host_status().window;
            if (auto bell = host->news_bell()) {
                r.control.ring_on(std::move(bell));
                r.host_tells_news = true;
            }
            emit_status(r, run_status::Running{});
            if (!r.watch_box) {
                reason = run_steps(r);
            } else {
                reason = hooks.watch ? hooks.watch(r) : run_watch(r);
            }
            // A Stop that came while the last step ran (a long text being typed, say) was
            // the user's: it is not lost to the end of the recipe or to a stop step.
            const bool unchecked_end = std::holds_alternative<stop_reason::Ended>(reason) ||
                                       std::holds_alternative<stop_reason::Recipe>(reason);
            if (unchecked_end && stop_waiting(r)) reason = stop_reason::User{};
            emit_status(r, run_status::Stopped{reason});
        }
    }  // the runner goes here, and with it the channel's receiving end and the sink

    std::optional<std::string> text = end_text(reason, request.target);
    bool tells = !std::holds_alternative<stop_reason::User>(reason) &&
                 !std::holds_alternative<stop_reason::Ended>(reason);
    if (tells && text) {
        if (hooks.notify) {
            hooks.notify(*text);
        } else {
            host->notify_in_background(*text);
        }
    }
    if (hooks.remove_control) hooks.remove_control();
    if (hooks.set_idle) hooks.set_idle(text);
    host.reset();  // releases whatever the host still holds
    return reason;
}

std::thread start_run_thread(RunRequest request, RunHooks hooks) {
    return std::thread([request = std::move(request), hooks = std::move(hooks)]() mutable {
        // Named so that a look at the process shows which thread runs the recipe.
        pthread_setname_np(pthread_self(), "vornik-run");
        run_thread(std::move(request), std::move(hooks));
    });
}

}  // namespace vornik
