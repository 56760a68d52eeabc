// The application on a fake shell, a fake desktop and virtual time. Threads the application
// starts are queued and run when the test says so; sleeps only note their length (and may run
// a cue), so every sequence is exact.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../core/fake_host.h"
#include "app/app.h"
#include "app/commands.h"
#include "core/json.h"
#include "core/recipe_json.h"

namespace vornik::app::testing {

// Events as the pages would receive them: "name payload" with the payload compact.
class FakeShell : public Shell {
public:
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<std::string> window_calls;
    std::deque<std::function<void()>> blocking;
    std::set<std::string, std::less<>> windows{"main", "hud"};
    std::vector<double> hud_widths;
    std::filesystem::path data, logs;
    bool exited = false;
    bool refuse_blocking = false;  // the pool drops every task it is given
    // What the setup built, in order ("tray", "hud"), into this list when set; a text here makes
    // that build fail with it.
    std::vector<std::string>* built = nullptr;
    std::optional<std::string> tray_failure, hud_failure;

    bool emit(std::string_view event, const json::Value& payload) override {
        std::lock_guard lock(mutex);
        events.push_back(fmt::format("{} {}", event, json::to_compact(payload)));
        return true;
    }
    bool emit_to(std::string_view window, std::string_view event, const json::Value& payload) override {
        std::lock_guard lock(mutex);
        events.push_back(fmt::format("{}:{} {}", window, event, json::to_compact(payload)));
        return true;
    }
    bool run_on_main(std::function<void()> fn) override {
        fn();
        return true;
    }
    void spawn_blocking(std::function<void()> fn) override {
        std::lock_guard lock(mutex);
        if (!refuse_blocking) blocking.push_back(std::move(fn));
    }
    bool show_window(std::string_view label) override { return window_call("show", label); }
    bool hide_window(std::string_view label) override { return window_call("hide", label); }
    bool focus_window(std::string_view label) override { return window_call("focus", label); }
    bool window_exists(std::string_view label) override {
        std::lock_guard lock(mutex);
        return windows.contains(label);
    }
    bool set_window_position(std::string_view, int, int) override { return true; }
    std::expected<void, std::string> build_tray() override { return build("tray", tray_failure); }
    std::expected<void, std::string> build_hud() override { return build("hud", hud_failure); }
    void hud_set_visible(bool) override {}
    void hud_request_width(double width) override {
        std::lock_guard lock(mutex);
        hud_widths.push_back(width);
    }
    void set_tray_image(TrayImage, int) override {}
    std::expected<std::filesystem::path, std::string> data_dir() override {
        if (data.empty()) return std::unexpected("No data folder");
        return data;
    }
    std::expected<std::filesystem::path, std::string> log_dir() override {
        if (logs.empty()) return std::unexpected("No log folder");
        return logs;
    }
    void exit() override { exited = true; }

    // Runs the blocking pool's tasks until none is left.
    void drain_blocking() {
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(mutex);
                if (blocking.empty()) return;
                fn = std::move(blocking.front());
                blocking.pop_front();
            }
            fn();
        }
    }
    std::vector<std::string> take_events() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }

private:
    std::expected<void, std::string> build(const char* what, const std::optional<std::string>& failure) {
        if (failure) return std::unexpected(*failure);
        if (built) built->push_back(what);
        return {};
    }
    bool window_call(std::string_view what, std::string_view label) {
        std::lock_guard lock(mutex);
        window_calls.push_back(fmt::format("{} {}", what, label));
        return windows.contains(label);
    }
};

class FakeDesktop : public DesktopServices {
public:
    std::mutex mutex;
    std::optional<int32_t> game_pid = 42;  // the target runs
    std::optional<WindowInfo> game_window = WindowInfo{"Roblox", {100, 50, 800, 600}, 42, 7, 0};
    std::optional<int32_t> front_pid = 42;  // and is in front
    bool activation_brings_front = true;
    int activations = 0;
    std::vector<std::string> activated_names;
    std::vector<RunningApp> apps;
    Status notification_result;
    std::vector<std::string> notifications;
    std::vector<std::string> background_notifications;
    int recording_text_threads = 0;
    std::vector<std::string> looked_up;  // the names of every pid lookup
    std::function<std::unique_ptr<Host>(std::vector<std::string>)> host_factory;
    std::vector<std::string> started;

    std::optional<int32_t> find_game_pid(std::span<const std::string> names) override {
        std::lock_guard lock(mutex);
        looked_up.push_back(names.empty() ? "" : names[0]);
        return game_pid;
    }
    std::optional<WindowInfo> find_game_window(std::span<const std::string>) override {
        std::lock_guard lock(mutex);
        return game_window;
    }
    std::optional<int32_t> front_app_pid() override {
        std::lock_guard lock(mutex);
        return front_pid;
    }
    void activate(std::span<const std::string> names) override {
        std::lock_guard lock(mutex);
        ++activations;
        activated_names.push_back(names.empty() ? "" : names[0]);
        if (activation_brings_front) front_pid = game_pid;
    }
    std::vector<RunningApp> running_apps() override { return apps; }
    Status post_notification(std::string_view text) override {
        std::lock_guard lock(mutex);
        notifications.emplace_back(text);
        return notification_result;
    }
    std::unique_ptr<Host> make_host(std::vector<std::string> names, std::shared_ptr<TapState>) override {
        if (host_factory) return host_factory(std::move(names));
        return std::make_unique<fakes::FakeHost>();
    }
    void start_recording_texts(std::vector<std::string>, std::shared_ptr<TapState>) override {
        std::lock_guard lock(mutex);
        ++recording_text_threads;
    }
    std::string diagnostics_text() override {
        started.push_back("diagnostics");
        return "pid: 1\n";
    }
    void start_warm_up() override { started.push_back("warm_up"); }
    void start_input_watch(std::shared_ptr<TapState>) override { started.push_back("input_watch"); }
    void notify_in_background(std::string text) override {
        std::lock_guard lock(mutex);
        background_notifications.push_back(std::move(text));
    }
};

// Threads and sleeps the application asks for.
struct VirtualThreads {
    std::mutex mutex;
    std::deque<std::function<void()>> threads;  // spawned, not yet run
    std::deque<std::function<void()>> runs;     // run threads, not yet run
    std::vector<int64_t> sleeps_ms;
    std::function<void(std::chrono::milliseconds)> on_sleep;  // a cue inside a sleep
    bool refuse_threads = false;
    std::optional<std::string> refuse_run;  // the system's text for a run thread that cannot start

    AppEnv env(std::shared_ptr<DesktopServices> desktop) {
        AppEnv e;
        e.desktop = std::move(desktop);
        e.sleep = [this](std::chrono::milliseconds d) {
            std::function<void(std::chrono::milliseconds)> cue;
            {
                std::lock_guard lock(mutex);
                sleeps_ms.push_back(d.count());
                cue = on_sleep;
            }
            if (cue) cue(d);
        };
        e.spawn = [this](std::function<void()> fn) {
            std::lock_guard lock(mutex);
            if (refuse_threads) return false;
            threads.push_back(std::move(fn));
            return true;
        };
        e.spawn_run = [this](std::function<void()> fn) -> std::expected<void, std::string> {
            std::lock_guard lock(mutex);
            if (refuse_run) return std::unexpected(*refuse_run);
            runs.push_back(std::move(fn));
            return {};
        };
        return e;
    }
    // Runs the oldest spawned thread; false when none waits.
    bool run_next() {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex);
            if (threads.empty()) return false;
            fn = std::move(threads.front());
            threads.pop_front();
        }
        fn();
        return true;
    }
    void run_all() {
        while (run_next()) {
        }
    }
    bool run_run() {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex);
            if (runs.empty()) return false;
            fn = std::move(runs.front());
            runs.pop_front();
        }
        fn();
        return true;
    }
    size_t pending_threads() {
        std::lock_guard lock(mutex);
        return threads.size();
    }
    size_t pending_runs() {
        std::lock_guard lock(mutex);
        return runs.size();
    }
};

inline std::string phase_event(std::string_view phase, std::optional<std::string_view> message = std::nullopt,
                               bool auto_resume = false) {
    return fmt::format("phase {{\"phase\":\"{}\",\"message\":{},\"auto\":{}}}", phase,
                       message ? fmt::format("\"{}\"", *message) : std::string("null"), auto_resume ? "true" : "false");
}
inline std::string notice_event(std::string_view text) { return fmt::format("notice \"{}\"", text); }

inline Recipe recipe_from(std::string_view text) {
    auto r = recipe_from_json(text);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    return r ? *r : Recipe{};
}

// A recipe that jumps once and ends.
inline constexpr const char* kJumpRecipe =
    R"({"name":"Jump","steps":[{"kind":"key","key":"space","hold_ms":50}]})";

struct AppTest : ::testing::Test {
    FakeShell shell;
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    VirtualThreads threads;
    std::shared_ptr<TapState> tap = std::make_shared<TapState>();
    std::unique_ptr<App> app;

    void SetUp() override { make_app("Roblox"); }
    void make_app(std::string target) {
        app = std::make_unique<App>(std::move(target), std::filesystem::path("/nonexistent/recipes"), tap, shell,
                                    threads.env(desktop));
    }
    void set_recipe_text(std::string_view text) { (void)set_recipe(*app, recipe_from(text)); }
    Phase phase() { return current_phase(*app); }

    // Calls a command; the answer as "ok VALUE" or "err TEXT", or "unanswered".
    struct Answered {
        bool handled = false;
        std::shared_ptr<std::vector<std::string>> answers = std::make_shared<std::vector<std::string>>();
        std::string answer() const { return answers->empty() ? "unanswered" : answers->back(); }
    };
    Answered call(std::string name, std::string_view args_json = "{}") {
        auto args = json::parse(args_json);
        EXPECT_TRUE(args.has_value()) << args_json;
        Answered a;
        Call c{std::move(name), args ? *args : json::Value(json::Object{}), nullptr};
        auto answers = a.answers;
        c.respond = [answers](CallResult r) {
            answers->push_back(r ? "ok " + json::to_compact(*r) : "err " + r.error());
        };
        a.handled = invoke_handler(*app, c);
        return a;
    }
};

}  // namespace vornik::app::testing
