// The application state every command, worker thread and the run thread share, and the small
// operations on it: the target's name, phase changes and notices.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_bodies.h"
#include "app/desktop_services.h"
#include "app/shell.h"
#include "core/cleanup.h"
#include "core/json.h"
#include "core/recipe.h"
#include "core/runner.h"
#include "desktop/tap_state.h"

namespace vornik::app {

inline constexpr const char* kDefaultTargetName = "Roblox";
inline constexpr uint32_t kHudStartWidth = 200;

enum class Phase : uint8_t { idle = 0, armed = 1, running = 2, paused = 3, recording = 4, countdown = 5 };

// The name on the wire, lower case.
const char* phase_name(Phase phase);

// The payload of the event "phase" and the second element of the `snapshot` reply.
struct PhasePayload {
    Phase phase = Phase::idle;
    std::optional<std::string> message;
    bool auto_resume = false;  // "auto": the pause ends by itself
    bool operator==(const PhasePayload&) const = default;
};

// {"phase", "message", "auto"} in that order.
json::Value phase_payload_value(const PhasePayload& payload);
std::string write_phase_payload(Phase phase, const std::optional<std::string>& message, bool auto_resume);

// Inside the run lock.
struct RunState {
    std::optional<Recipe> recipe;
    // Present exactly while a run thread lives.
    std::optional<ControlSender> control;
    std::vector<RecordedItem> recorded_items;
    std::vector<TextCapture> recorded_texts;
    std::optional<std::string> watch;
    uint64_t start_index = 0;
    Phase phase = Phase::idle;
    // Which run owns `control`, so a run's end never removes a later run's sender.
    uint64_t run_id = 0;
    // Which countdown may still start a run; a new or cancelled countdown changes it.
    uint64_t countdown_id = 0;
    // The program is quitting: no run starts any more.
    bool exiting = false;
};

// What the application needs besides the shell: the desktop, time and threads. The real
// program gives the X11 desktop, the steady clock and detached threads; tests give fakes.
struct AppEnv {
    std::shared_ptr<DesktopServices> desktop;
    // Lets time pass on the calling thread.
    std::function<void(std::chrono::milliseconds)> sleep;
    // Starts `fn` on a new detached thread; false when the thread could not be created.
    std::function<bool(std::function<void()>)> spawn;
    // Starts the run thread "vornik-run"; the failure is the system's text.
    std::function<std::expected<void, std::string>(std::function<void()>)> spawn_run;
};

// The detached threads and the steady clock of the real program.
AppEnv real_env(std::shared_ptr<DesktopServices> desktop);

class App {
public:
    App(std::string default_target, std::filesystem::path recipes_dir, std::shared_ptr<TapState> tap_state,
        Shell& shell, AppEnv env);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const std::string default_target;
    const std::filesystem::path recipes_dir;
    const std::shared_ptr<TapState> tap_state;

    // The run lock.
    std::mutex run_mutex;
    RunState run_state;

    // The target lock. Taken inside the run lock only, never around it.
    std::mutex target_mutex;
    std::string current_target;

    std::atomic<uint32_t> hud_width{kHudStartWidth};
    // Written only by set_phase; read without a lock by the tray animator.
    std::atomic<Phase> phase_copy{Phase::idle};

    Shell& shell;
    AppEnv env;
    // The commands whose work lives in files of its own; set before the first call.
    CommandBodies bodies;
    AppHooks hooks;
    DesktopServices& desktop() { return *env.desktop; }

    // Run threads that have not yet let go of their host (and so of every key and button).
    void run_thread_started();
    void run_thread_finished();
    // True once no run thread holds its host, false after the timeout.
    bool wait_runs_released(std::chrono::milliseconds timeout);

    // Serialises storing and publishing a phase, so pages see phases in the order stored.
    // Taken before the run lock, never inside it.
    std::mutex publish_mutex;

private:
    std::mutex runs_mutex;
    std::condition_variable runs_released;
    int live_runs = 0;
};

// A copy of the current target name.
std::string target_name(App& app);
// The one-element list every window and process lookup takes.
std::vector<std::string> target_names(App& app);

// Changes the phase and publishes it. The caller must not hold the run lock.
void set_phase(App& app, Phase phase, std::optional<std::string> message, bool auto_resume);

// A phase change decided under the run lock.
struct PhaseChange {
    Phase phase = Phase::idle;
    std::optional<std::string> message;
    bool auto_resume = false;
};
// Runs `decide` under the run lock; when it gives a change, the phase is stored in that same
// hold and published before any later change. `decide` may take the target lock and nothing
// else. The caller must not hold the run lock.
// True when a change was stored.
bool change_phase(App& app, const std::function<std::optional<PhaseChange>(RunState&)>& decide);

// The phase, read under the run lock.
Phase current_phase(App& app);

// Emits "notice" to all windows; false when the shell could not send it.
bool emit_notice(App& app, std::string_view text);

}  // namespace vornik::app
