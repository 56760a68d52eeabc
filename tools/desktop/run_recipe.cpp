// run_recipe: runs one recipe file through the runner and the desktop host against the
// current X display, as the application would start it, and prints every run event as one
// JSON line on standard output.
//
//   run_recipe RECIPE.json [--target NAME] [--watch BOX] [--start INDEX]
//
// The target is --target, else the recipe's own target, else $VORNIK_TARGET, else "Roblox".
// Standard input takes the lines "pause", "resume" and "stop" while the run goes on.
// The recipe is checked first, unknown key names included; with a problem nothing runs.
//
// Exit status: 0 the run went past its last step; 10 stopped by "stop" (user), 11 the corner
// stop (panic), 12 the target closed, 13 the time limit, 14 the loop limit, 16 the recipe
// stopped it (stop step or flow, or an input failure), 17 the recipe is invalid;
// 2 bad arguments, 3 the file cannot be read as a recipe (only regular files up to 4 MiB are).
// SIGTERM and SIGINT stop the run as "stop" does (exit 10); a second one ends the tool at once.
// Whatever way the tool ends, its guardian lets go of any key or button left down.
#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "core/recipe_json.h"
#include "core/run_records.h"
#include "core/runner.h"
#include "core/validate.h"
#include "core/watch_mode.h"
#include "desktop/event_tap.h"
#include "desktop/mac_host.h"
#include "desktop/notify.h"
#include "desktop/x11/input_guardian.h"
#include "desktop/small_file.h"
#include "desktop/x11/stop_signals.h"
#include "desktop/x11/tesseract_engine.h"

namespace {

using namespace vornik;

constexpr int kExitUsage = 2;
constexpr int kExitUnreadable = 3;
constexpr int kExitStopBase = 10;  // plus the stop reason's place
constexpr auto kTapStartWait = std::chrono::seconds(3);

int usage() {
    std::fputs("usage: run_recipe RECIPE.json [--target NAME] [--watch BOX] [--start INDEX]\n", stderr);
    return kExitUsage;
}

void print_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Lines on standard input drive the run like the HUD's buttons.
void read_controls(ControlSender control) {
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        std::string_view cmd(line);
        while (!cmd.empty() && (cmd.back() == '\n' || cmd.back() == '\r' || cmd.back() == ' ')) cmd.remove_suffix(1);
        if (cmd == "pause") control.send(RunControl::pause);
        if (cmd == "resume") control.send(RunControl::resume);
        if (cmd == "stop") control.send(RunControl::stop);
    }
}

}  // namespace

int main(int argc, char** argv) {
    ensure_one_openmp_thread(argv);
    // Before any thread starts: the guardian is a fork of this process.
    start_input_guardian();
    const char* path = nullptr;
    std::optional<std::string> target, watch;
    uint64_t start = 0;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--target" && has_value) {
            target = argv[++i];
        } else if (a == "--watch" && has_value) {
            watch = argv[++i];
        } else if (a == "--start" && has_value) {
            std::string_view v = argv[++i];
            if (std::from_chars(v.data(), v.data() + v.size(), start).ec != std::errc{}) return usage();
        } else if (!a.starts_with("--") && !path) {
            path = argv[i];
        } else {
            return usage();
        }
    }
    if (!path) return usage();
    auto text = read_small_file(path);
    if (!text) {
        std::fprintf(stderr, "run_recipe: cannot read %s: %s\n", path, text.error().message.c_str());
        return kExitUnreadable;
    }
    auto recipe = recipe_from_json(*text);
    if (!recipe) {
        std::fprintf(stderr, "run_recipe: %s\n", recipe.error().display().c_str());
        return kExitUnreadable;
    }
    if (!target) target = recipe->target;
    if (!target) {
        const char* env = std::getenv("VORNIK_TARGET");
        target = env ? env : "Roblox";
    }

    auto tap = std::make_shared<TapState>();
    spawn_tap_supervisor(tap, open_input_monitor);
    for (auto until = std::chrono::steady_clock::now() + kTapStartWait;
         !tap->tap_running && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The corner stop is armed exactly while a run is running or paused.
    tap->set_corner_stop(true);

    auto [sender, receiver] = make_control_channel();
    std::thread(read_controls, sender).detach();
    handle_stop_signals([sender, signals = 0](int signo) mutable {
        if (++signals > 1) std::_Exit(128 + signo);
        sender.send(RunControl::stop);
    });

    RunRequest request{std::move(*recipe), std::move(receiver), *target, watch, start};
    RunHooks hooks;
    std::vector<std::string> names{*target};
    hooks.make_host = [tap, names] { return std::make_unique<MacHost>(names, tap, desktop_host_platform()); };
    hooks.sink = [](const RunEvent& e) { print_line(run_event_json(e)); };
    hooks.problems = recipe_problems;
    hooks.watch_problem = [](const Recipe& r, const std::string& box) { return watch_problem(r, box); };
    hooks.watch = run_watch;
    // Posted before the tool exits, where the application would post it in the background.
    hooks.notify = [](const std::string& end_text) { (void)post_notification(end_text); };
    StopReason reason = run_thread(std::move(request), std::move(hooks));
    tap->set_corner_stop(false);
    if (std::holds_alternative<stop_reason::Ended>(reason)) return 0;
    return kExitStopBase + static_cast<int>(reason.index());
}
