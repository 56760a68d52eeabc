#include "app/app.h"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace vornik::app {

const char* phase_name(Phase phase) {
    switch (phase) {
        case Phase::idle: return "idle";
        case Phase::armed: return "armed";
        case Phase::running: return "running";
        case Phase::paused: return "paused";
        case Phase::recording: return "recording";
        case Phase::countdown: return "countdown";
    }
    return "idle";
}

json::Value phase_payload_value(const PhasePayload& payload) {
    json::Object o;
    o.push_back({"phase", json::Value(phase_name(payload.phase))});
    o.push_back({"message", payload.message ? json::Value(*payload.message) : json::Value(nullptr)});
    o.push_back({"auto", json::Value(payload.auto_resume)});
    return json::Value(std::move(o));
}

std::string write_phase_payload(Phase phase, const std::optional<std::string>& message, bool auto_resume) {
    return json::to_compact(phase_payload_value({phase, message, auto_resume}));
}

AppEnv real_env(std::shared_ptr<DesktopServices> desktop) {
    AppEnv env;
    env.desktop = std::move(desktop);
    env.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    env.spawn = [](std::function<void()> fn) {
        try {
            std::thread(std::move(fn)).detach();
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    };
    env.spawn_run = [](std::function<void()> fn) -> std::expected<void, std::string> {
        try {
            std::thread([fn = std::move(fn)] {
                // Named so that a look at the process shows which thread runs the recipe.
                pthread_setname_np(pthread_self(), "vornik-run");
                fn();
            }).detach();
            return {};
        } catch (const std::system_error& e) {
            return std::unexpected(e.code().message());
        }
    };
    return env;
}

App::App(std::string default_target_, std::filesystem::path recipes_dir_, std::shared_ptr<TapState> tap_state_,
         Shell& shell_, AppEnv env_)
    : default_target(std::move(default_target_)),
      recipes_dir(std::move(recipes_dir_)),
      tap_state(std::move(tap_state_)),
      current_target(default_target),
      shell(shell_),
      env(std::move(env_)) {}

void App::run_thread_started() {
    std::lock_guard lock(runs_mutex);
    ++live_runs;
}

void App::run_thread_finished() {
    // Notified under the lock: a waiter that then ends the process must not find us still inside.
    std::lock_guard lock(runs_mutex);
    --live_runs;
    runs_released.notify_all();
}

bool App::wait_runs_released(std::chrono::milliseconds timeout) {
    std::unique_lock lock(runs_mutex);
    return runs_released.wait_for(lock, timeout, [this] { return live_runs <= 0; });
}

std::string target_name(App& app) {
    std::lock_guard lock(app.target_mutex);
    return app.current_target;
}

std::vector<std::string> target_names(App& app) { return {target_name(app)}; }

namespace {

// After the phase is stored: the tray's copy, the corner stop and the pages.
void publish(App& app, const PhaseChange& change) {
    app.phase_copy.store(change.phase, std::memory_order_relaxed);
    bool corner = change.phase == Phase::running || change.phase == Phase::paused;
    app.tap_state->set_corner_stop(corner);
    (void)app.shell.emit("phase", phase_payload_value({change.phase, change.message, change.auto_resume}));
}

}  // namespace

void set_phase(App& app, Phase phase, std::optional<std::string> message, bool auto_resume) {
    PhaseChange change{phase, std::move(message), auto_resume};
    std::lock_guard publishing(app.publish_mutex);
    {
        std::lock_guard lock(app.run_mutex);
        app.run_state.phase = phase;
    }
    publish(app, change);
}

bool change_phase(App& app, const std::function<std::optional<PhaseChange>(RunState&)>& decide) {
    std::lock_guard publishing(app.publish_mutex);
    std::optional<PhaseChange> change;
    {
        std::lock_guard lock(app.run_mutex);
        change = decide(app.run_state);
        if (!change) return false;
        app.run_state.phase = change->phase;
    }
    publish(app, *change);
    return true;
}

Phase current_phase(App& app) {
    std::lock_guard lock(app.run_mutex);
    return app.run_state.phase;
}

bool emit_notice(App& app, std::string_view text) { return app.shell.emit("notice", json::Value(text)); }

}  // namespace vornik::app
