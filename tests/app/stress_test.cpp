// Random command sequences from several threads while recipes run, on real threads: every call
// is answered exactly once, the phase the pages saw last is the stored one, and every thread
// the application started has ended. Run under ThreadSanitizer too (scripts/tsan.sh), which also
// reports any lock taken in two orders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <random>
#include <thread>

#include "app/hotkeys.h"
#include "app/run_control.h"
#include "app_fixture.h"

namespace vornik::app::testing {
namespace {

// Threads the application starts, counted so the test can wait for all of them to end.
struct CountedThreads {
    std::mutex mutex;
    std::condition_variable done;
    int live = 0;

    std::function<void()> counted(std::function<void()> fn) {
        {
            std::lock_guard lock(mutex);
            ++live;
        }
        return [this, fn = std::move(fn)] {
            fn();
            std::lock_guard lock(mutex);
            if (--live == 0) done.notify_all();
        };
    }
    bool wait_all(std::chrono::seconds timeout) {
        std::unique_lock lock(mutex);
        return done.wait_for(lock, timeout, [this] { return live == 0; });
    }
};

// A host on real time, slowly: every sleep of the run lets a millisecond pass.
struct RealTimeHost : fakes::FakeHost {
    void sleep_for(Duration d) override {
        std::this_thread::sleep_for(std::chrono::microseconds(std::min<Duration>(d, from_ms(2))));
        FakeHost::sleep_for(d);
    }
};

int stress_seconds() {
    const char* s = std::getenv("VORNIK_STRESS_SECONDS");
    int n = 10;
    if (s) std::from_chars(s, s + std::strlen(s), n);
    return n;
}

constexpr const char* kRecipes[] = {
    R"({"name":"Loop","steps":[{"kind":"label","name":"A"},{"kind":"hold","key":"w"},{"kind":"wait","ms":300},{"kind":"release","key":"w"},{"kind":"goto","label":"A"}]})",
    R"({"name":"Short","target":"Other","steps":[{"kind":"wait","ms":50}]})",
    R"({"name":"Bad","steps":[{"kind":"goto","label":"nowhere"}]})",
    R"({"name":"W","regions":[{"name":"hp","x":0,"y":0,"w":0.1,"h":0.1,"while_present":true}],"steps":[],"watchers":[{"cond":{"type":"text_contains","region":"hp","text":"low"},"then":{"type":"stop"}}]})",
};

TEST(Stress, RandomCommandsFromSeveralThreadsWhileRecipesRun) {
    FakeShell shell;
    auto desktop = std::make_shared<FakeDesktop>();
    desktop->host_factory = [](std::vector<std::string>) { return std::make_unique<RealTimeHost>(); };
    CountedThreads counted;
    AppEnv env = real_env(desktop);
    auto spawn = env.spawn;
    auto spawn_run = env.spawn_run;
    env.spawn = [&counted, spawn](std::function<void()> fn) { return spawn(counted.counted(std::move(fn))); };
    env.spawn_run = [&counted, spawn_run](std::function<void()> fn) {
        return spawn_run(counted.counted(std::move(fn)));
    };
    env.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d / 20); };
    auto tap = std::make_shared<TapState>();
    App app("Roblox", "/nonexistent/recipes", tap, shell, env);
    app.bodies.frame = [](App&) -> CallResult { return json::Value("jpeg"); };
    app.bodies.snapshot = [](App& a) -> CallResult {
        return json::Value(json::Array{json::Value(nullptr), phase_payload_value({current_phase(a), {}, false})});
    };
    (void)set_recipe(app, recipe_from(kRecipes[0]));

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> calls{0};
    std::mutex answers_mutex;
    std::vector<int> answers;  // per call: how often it was answered

    auto one_call = [&](std::mt19937& rng) {
        static const char* const kNames[] = {"press_primary", "press_stop", "press_hold",  "press_record",
                                             "press_from",    "press_watch", "set_recipe", "hud_resize",
                                             "cleaned",       "snapshot",   "frame",      "apps",
                                             "press_primary", "press_primary"};
        std::string name = kNames[rng() % std::size(kNames)];
        std::string args = "{}";
        if (name == "press_from") args = fmt::format(R"({{"index":{}}})", rng() % 6);
        if (name == "press_watch") args = R"({"region":"hp"})";
        if (name == "set_recipe") args = fmt::format(R"({{"recipe":{}}})", kRecipes[rng() % std::size(kRecipes)]);
        if (name == "hud_resize") args = fmt::format(R"({{"width":{}}})", static_cast<int>(rng() % 400) - 50);
        if (name == "cleaned") args = R"({"level":"smart"})";
        size_t id;
        {
            std::lock_guard lock(answers_mutex);
            id = answers.size();
            answers.push_back(0);
        }
        Call c{name, *json::parse(args), [&, id](CallResult) {
                   std::lock_guard lock(answers_mutex);
                   ++answers[id];
               }};
        EXPECT_TRUE(invoke_handler(app, c)) << name;
        ++calls;
    };

    std::vector<std::thread> senders;
    for (unsigned t = 0; t < 4; ++t) {
        senders.emplace_back([&, t] {
            std::mt19937 rng(1234 + t);
            while (!stop) {
                if (rng() % 8 == 0) {
                    handle_hotkey(app, static_cast<HotkeyAction>(rng() % 3));
                } else {
                    one_call(rng);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
            }
        });
    }
    std::thread pool([&] {
        while (!stop) {
            shell.drain_blocking();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(stress_seconds()));
    stop = true;
    for (auto& t : senders) t.join();
    pool.join();
    shell.drain_blocking();

    // Wind down: stop whatever runs, counts down or records, until every thread has ended.
    for (int i = 0; i < 200; ++i) {
        press_stop(app);
        if (counted.wait_all(std::chrono::seconds(0)) && current_phase(app) == Phase::idle) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(counted.wait_all(std::chrono::seconds(30)));
    shell.drain_blocking();

    EXPECT_GT(calls.load(), 100u);
    {
        std::lock_guard lock(answers_mutex);
        for (size_t i = 0; i < answers.size(); ++i) ASSERT_EQ(answers[i], 1) << "call " << i;
    }
    std::string last_phase;
    int runs_started = 0;
    for (const auto& e : shell.take_events()) {
        if (e.starts_with("phase ")) last_phase = e;
        if (e == R"(run {"event":"state","state":"running"})") ++runs_started;
    }
    EXPECT_GT(runs_started, 0);  // the commands met real runs
    auto payload = json::parse(last_phase.substr(6));
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->find("phase")->as_string(), phase_name(current_phase(app)));
    EXPECT_EQ(app.phase_copy.load(), current_phase(app));
    std::lock_guard lock(app.run_mutex);
    EXPECT_FALSE(app.run_state.control.has_value());
}

// Phases stored from many threads at once reach the pages in the order they were stored.
TEST(PhaseOrder, ThePagesSeeTheStoredPhaseLast) {
    FakeShell shell;
    auto desktop = std::make_shared<FakeDesktop>();
    VirtualThreads threads;
    auto tap = std::make_shared<TapState>();
    App app("Roblox", "/nonexistent", tap, shell, threads.env(desktop));
    for (int round = 0; round < 200; ++round) {
        std::vector<std::thread> ts;
        for (int t = 0; t < 4; ++t)
            ts.emplace_back([&, t] { set_phase(app, static_cast<Phase>((round + t) % 6), std::nullopt, false); });
        for (auto& t : ts) t.join();
        auto events = shell.take_events();
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events.back(), phase_event(phase_name(current_phase(app)))) << "round " << round;
        EXPECT_EQ(tap->corner_panic_on.load(),
                  current_phase(app) == Phase::running || current_phase(app) == Phase::paused);
    }
}

}  // namespace
}  // namespace vornik::app::testing
