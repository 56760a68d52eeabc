#include "app/run_control.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

#include "app/recording.h"
#include "app/run_forwarding.h"
#include "core/text.h"
#include "core/validate.h"
#include "core/watch_mode.h"

namespace vornik::app {

namespace {

std::string join_problems(const std::vector<std::string>& problems) {
    std::string out;
    for (const auto& p : problems) {
        if (!out.empty()) out += ". ";
        out += p;
    }
    return out;
}

bool target_running(App& app) {
    auto names = target_names(app);
    return app.desktop().find_game_pid(names).has_value();
}

PhaseChange armed() { return {Phase::armed, std::nullopt, false}; }

// What start_run hands the run thread.
struct RunStart {
    Recipe recipe;
    ControlReceiver receiver;
    std::string target;
    std::optional<std::string> watch;
    std::optional<std::string> running_message;
    uint64_t start_index = 0;
    uint64_t run_id = 0;
};

void run_thread_body(App& app, RunStart start) {
    RunSinkContext ctx{&app, start.target, start.running_message};
    RunRequest request{std::move(start.recipe), std::move(start.receiver), start.target, start.watch,
                       start.start_index};
    RunHooks hooks;
    std::vector<std::string> names{start.target};
    hooks.make_host = [&app, names] { return app.desktop().make_host(names, app.tap_state); };
    hooks.sink = [ctx](const RunEvent& e) { forward_run_event(ctx, e); };
    hooks.problems = recipe_problems;
    hooks.notify = [&app](const std::string& text) { app.desktop().notify_in_background(text); };
    // The sender goes in the same hold of the run lock that stores idle, so no run can start
    // in between and be published as idle.
    hooks.set_idle = [&app, run_id = start.run_id](std::optional<std::string> text) {
        change_phase(app, [&](RunState& s) -> std::optional<PhaseChange> {
            if (s.run_id != run_id) return std::nullopt;
            s.control.reset();
            return PhaseChange{Phase::idle, std::move(text), false};
        });
    };
    run_thread(std::move(request), std::move(hooks));
    // The host is gone: nothing of this run is held down any more.
    app.run_thread_finished();
}

}  // namespace

std::string open_target_first(App& app) { return fmt::format("Open {} first", target_name(app)); }

Outcome press_primary(App& app, bool activate) {
    switch (current_phase(app)) {
        case Phase::idle: {
            {
                std::lock_guard lock(app.run_mutex);
                if (!app.run_state.recipe) return std::unexpected(kPickRecipeFirst);
            }
            if (!target_running(app)) return std::unexpected(open_target_first(app));
            change_phase(app, [](RunState& s) -> std::optional<PhaseChange> {
                if (s.phase != Phase::idle) return std::nullopt;
                s.start_index = 0;
                return armed();
            });
            return {};
        }
        case Phase::armed: {
            uint64_t id = 0;
            bool started = change_phase(app, [&](RunState& s) -> std::optional<PhaseChange> {
                if (s.phase != Phase::armed) return std::nullopt;
                id = ++s.countdown_id;
                return PhaseChange{Phase::countdown, "Starting in 3", false};
            });
            if (!started) return {};
            if (!app.env.spawn([&app, activate, id] { run_countdown(app, activate, id); })) {
                change_phase(app, [&](RunState& s) -> std::optional<PhaseChange> {
                    if (s.countdown_id != id || s.phase != Phase::countdown) return std::nullopt;
                    ++s.countdown_id;
                    return armed();
                });
                return std::unexpected("failed to spawn thread");
            }
            return {};
        }
        case Phase::running: send_run_control(app, RunControl::pause); return {};
        case Phase::paused:
            send_run_control(app, RunControl::resume);
            if (activate) {
                app.env.sleep(kResumeActivateDelay);
                if (!target_is_frontmost(app)) activate_target_and_wait(app);
            }
            return {};
        case Phase::recording: return {};
        case Phase::countdown:
            change_phase(app, [](RunState& s) -> std::optional<PhaseChange> {
                if (s.phase != Phase::countdown) return std::nullopt;
                ++s.countdown_id;  // the running countdown ends at its next look
                return armed();
            });
            return {};
    }
    return {};
}

void press_primary_worker(App& app) {
    if (auto r = press_primary(app, true); !r) emit_notice(app, r.error());
}

void run_countdown(App& app, bool activate, uint64_t id) {
    if (activate && !target_is_frontmost(app)) activate_target_and_wait(app);
    for (int n = 3; n >= 1; --n) {
        bool current = change_phase(app, [&](RunState& s) -> std::optional<PhaseChange> {
            if (s.phase != Phase::countdown || s.countdown_id != id) return std::nullopt;
            return PhaseChange{Phase::countdown, fmt::format("Starting in {}", n), false};
        });
        if (!current) return;
        app.env.sleep(kCountdownTick);
    }
    auto back_to_armed = [&] {
        return change_phase(app, [&](RunState& s) -> std::optional<PhaseChange> {
            if (s.countdown_id != id) return std::nullopt;
            // A run that could not start left the phase at running; a cancelled one changed the id.
            bool failed_start = s.phase == Phase::running && !s.control;
            if (s.phase != Phase::countdown && !failed_start) return std::nullopt;
            ++s.countdown_id;
            return armed();
        });
    };
    {
        std::lock_guard lock(app.run_mutex);
        if (app.run_state.phase != Phase::countdown || app.run_state.countdown_id != id) return;
    }
    if (target_is_frontmost(app)) {
        auto r = start_run(app, id);
        if (r) return;
        if (back_to_armed()) emit_notice(app, r.error());
        return;
    }
    if (back_to_armed()) emit_notice(app, fmt::format("Bring {} to the front first", target_name(app)));
}

Outcome start_run(App& app, std::optional<uint64_t> countdown) {
    std::optional<RunStart> start;
    std::optional<std::string> failure;
    change_phase(app, [&](RunState& s) -> std::optional<PhaseChange> {
        if (countdown && (s.phase != Phase::countdown || s.countdown_id != *countdown)) return std::nullopt;
        if (s.control || s.exiting) return std::nullopt;
        if (!s.recipe) {
            failure = kPickRecipeFirst;
            return std::nullopt;
        }
        Recipe recipe = *s.recipe;
        if (auto problems = recipe_problems(recipe); !problems.empty()) {
            failure = join_problems(problems);
            return std::nullopt;
        }
        auto [sender, receiver] = make_control_channel();
        s.control = sender;
        RunStart rs;
        rs.recipe = std::move(recipe);
        rs.receiver = std::move(receiver);
        rs.watch = std::exchange(s.watch, std::nullopt);
        rs.start_index = std::exchange(s.start_index, 0);
        rs.run_id = ++s.run_id;
        {
            std::lock_guard target_lock(app.target_mutex);
            rs.target = app.current_target;
        }
        if (rs.watch) rs.running_message = fmt::format("Watching {}", *rs.watch);
        // A corner stop latched before this point must not reach the new run.
        app.tap_state->panic_latch.store(false, std::memory_order_release);
        app.run_thread_started();
        PhaseChange change{Phase::running, rs.running_message, false};
        start = std::move(rs);
        return change;
    });
    if (failure) return std::unexpected(*failure);
    if (!start) return {};
    uint64_t run_id = start->run_id;
    auto spawned = app.env.spawn_run([&app, rs = std::make_shared<RunStart>(std::move(*start))]() mutable {
        run_thread_body(app, std::move(*rs));
    });
    if (spawned) return {};
    // No run thread: no sender may stay behind, or every later start would do nothing.
    {
        std::lock_guard lock(app.run_mutex);
        if (app.run_state.run_id == run_id) app.run_state.control.reset();
    }
    app.run_thread_finished();
    return std::unexpected(spawned.error());
}

void send_run_control(App& app, RunControl value) {
    std::lock_guard lock(app.run_mutex);
    if (app.run_state.control) app.run_state.control->send(value);
}

void press_stop(App& app) {
    switch (current_phase(app)) {
        case Phase::idle: return;
        case Phase::running:
        case Phase::paused: send_run_control(app, RunControl::stop); return;
        case Phase::recording: (void)toggle_recording(app); return;
        case Phase::armed:
        case Phase::countdown:
            change_phase(app, [](RunState& s) -> std::optional<PhaseChange> {
                if (s.phase != Phase::armed && s.phase != Phase::countdown) return std::nullopt;
                ++s.countdown_id;
                return PhaseChange{Phase::idle, std::nullopt, false};
            });
            return;
    }
}

Outcome press_from(App& app, uint64_t index) {
    if (current_phase(app) != Phase::idle) return std::unexpected(kStopRunFirst);
    if (!target_running(app)) return std::unexpected(open_target_first(app));
    bool armed_now = change_phase(app, [&](RunState& s) -> std::optional<PhaseChange> {
        if (s.phase != Phase::idle) return std::nullopt;
        s.start_index = index;
        return armed();
    });
    if (!armed_now) return std::unexpected(kStopRunFirst);
    return {};
}

Outcome press_watch(App& app, const std::string& region) {
    {
        std::lock_guard lock(app.run_mutex);
        RunState& s = app.run_state;
        if (s.phase != Phase::idle) return std::unexpected(kStopRunFirst);
        if (!s.recipe) return std::unexpected(kPickRecipeFirst);
        bool marked = false;
        for (const auto& box : s.recipe->regions) {
            if (box.name == region && box.while_present) {
                marked = true;
                break;
            }
        }
        if (!marked) return std::unexpected(fmt::format("Turn on Keep watching while I play for {} first", region));
        bool watched = false;
        for (const auto& w : s.recipe->watchers) {
            if (cond_looks_at_box(w.cond, region)) {
                watched = true;
                break;
            }
        }
        if (!watched) return std::unexpected(fmt::format("Add a watcher that looks at {} first", region));
        s.watch = region;
    }
    bool running = target_running(app);
    if (running && app.env.spawn([&app] { watch_start_worker(app); })) return {};
    {
        std::lock_guard lock(app.run_mutex);
        app.run_state.watch.reset();
    }
    if (!running) return std::unexpected(open_target_first(app));
    return std::unexpected("failed to spawn thread");
}

void watch_start_worker(App& app) {
    if (!target_is_frontmost(app)) activate_target_and_wait(app);
    auto r = start_run(app);
    if (r) return;
    // Only over the idle phase or the running one a failed start left; never over a later run.
    change_phase(app, [&](RunState& s) -> std::optional<PhaseChange> {
        s.watch.reset();
        if (s.phase != Phase::idle && !(s.phase == Phase::running && !s.control)) return std::nullopt;
        return PhaseChange{Phase::idle, r.error(), false};
    });
}

void activate_target(App& app, const std::vector<std::string>& names) { app.desktop().activate(names); }

void activate_target_and_wait(App& app) {
    activate_target(app, target_names(app));
    for (int i = 0; i < kFrontPolls; ++i) {
        if (target_is_frontmost(app)) break;
        app.env.sleep(kFrontPoll);
    }
    app.env.sleep(kAfterActivate);
}

bool target_is_frontmost(App& app) {
    auto names = target_names(app);
    auto pid = app.desktop().find_game_pid(names);
    if (!pid) return false;
    auto front = app.desktop().front_app_pid();
    return front && *front == *pid;
}

void activate_game_task(App& app, const std::vector<std::string>& names) { activate_target(app, names); }

std::string read_pipe_to_end(int fd) {
    std::string out;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    ::close(fd);
    return out;
}

}  // namespace vornik::app
