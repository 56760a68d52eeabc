// The guards of a run against a real desktop while the run is busy: a switch of focus away from
// the target while keys go out every 10 ms, and the pointer thrown into a corner while the run
// moves the pointer itself. Runs go through the runner and the host in this process, with the
// test process's one input watch, as the application has it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <charconv>
#include <thread>

#include "core/recipe_json.h"
#include "core/runner.h"
#include "desktop/input_poster.h"
#include "desktop/mac_host.h"
#include "hands_support.h"

namespace vornik {
namespace {

using namespace vornik::testing;

// One run of a recipe on a thread of its own, against the target named "Roblox".
class BackgroundRun {
public:
    BackgroundRun(const std::string& json, std::shared_ptr<TapState> tap) {
        auto recipe = recipe_from_json(json);
        if (!recipe) throw std::runtime_error(recipe.error().display());
        auto [sender, receiver] = make_control_channel();
        control_ = sender;
        RunRequest request{std::move(*recipe), std::move(receiver), "Roblox", std::nullopt, 0};
        RunHooks hooks;
        hooks.make_host = [tap] {
            return std::make_unique<MacHost>(std::vector<std::string>{"Roblox"}, tap, desktop_host_platform());
        };
        hooks.sink = [this](const RunEvent& e) {
            std::lock_guard lock(mutex_);
            if (std::holds_alternative<run_event::Step>(e)) steps_.push_back(std::get<run_event::Step>(e).index);
        };
        hooks.notify = [](const std::string&) {};
        thread_ = std::thread([this, request = std::move(request), hooks = std::move(hooks)]() mutable {
            StopReason r = run_thread(std::move(request), std::move(hooks));
            std::lock_guard lock(mutex_);
            reason_ = r;
        });
    }
    ~BackgroundRun() {
        control_.send(RunControl::stop);
        thread_.join();
    }
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    bool reached_step(size_t index) {
        std::lock_guard lock(mutex_);
        return std::find(steps_.begin(), steps_.end(), index) != steps_.end();
    }
    std::optional<StopReason> reason() {
        std::lock_guard lock(mutex_);
        return reason_;
    }
    void stop() { control_.send(RunControl::stop); }

private:
    ControlSender control_;
    std::mutex mutex_;
    std::vector<size_t> steps_;
    std::optional<StopReason> reason_;
    std::thread thread_;
};

// The target's input log: "<microseconds> <kind> ...".
struct LogLine {
    uint64_t us = 0;
    std::string kind;
};

std::vector<LogLine> parsed_log(const std::string& path) {
    std::vector<LogLine> out;
    for (const std::string& line : read_input_log(path)) {
        LogLine l;
        auto sp = line.find(' ');
        if (sp == std::string::npos) continue;
        std::from_chars(line.data(), line.data() + sp, l.us);
        auto rest = std::string_view(line).substr(sp + 1);
        l.kind = std::string(rest.substr(0, rest.find(' ')));
        out.push_back(l);
    }
    return out;
}

// The clock of the target's log.
uint64_t monotonic_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

std::string temp_log() {
    char path[] = "/tmp/vornik-guard-log.XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    return path;
}

// Gives the focus to a window as the user would: through the window manager when there is one,
// which may turn down a request that follows another too closely; then directly. True once the
// input watch names the window's process as the one in front.
bool focus_window(const TargetProcess& t, TapState& tap) {
    auto in_front = [&] { return tap.front_pid.load() == t.pid(); };
    if (with_wm() && xdotool(fmt::format("windowactivate {}", t.window())) && wait_until(in_front, 2s)) return true;
    return xdotool(fmt::format("windowfocus --sync {}", t.window())) && wait_until(in_front, 5s);
}

class GuardsOnX : public ::testing::Test {
protected:
    void SetUp() override {
        tap = shared_tap();
        ASSERT_TRUE(tap->tap_running.load());
        tap->panic_latch = false;
        tap->set_corner_stop(false);
    }
    void TearDown() override {
        tap->set_corner_stop(false);
        tap->panic_latch = false;
        for (const std::string& p : logs) unlink(p.c_str());
    }
    // Waits until the user has kept off the input long enough for a run to start unpaused.
    void hands_off() {
        ASSERT_TRUE(wait_until([&] { return tap->idle_ms() >= 450; }, 10s));
    }

    std::shared_ptr<TapState> tap;
    std::vector<std::string> logs;
};

// The key presses that reached the other window later than 1 ms after it got the focus: what
// the run sent after the switch. A press already on its way when the focus moved is allowed.
// Keeping an answer for 100 ms let up to 16 through.
TEST_F(GuardsOnX, NoKeyReachesTheWindowTheUserSwitchedTo) {
    constexpr int kTrials = 6;
    constexpr uint64_t kInFlightUs = 1000;
    std::string game_log = temp_log(), other_log = temp_log();
    logs = {game_log, other_log};
    auto game = start_target({"--log", game_log});
    auto other = start_target({"--class", "Other", "--geometry", "400x300+700+500", "--log", other_log});
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(trial);
        ASSERT_TRUE(focus_window(game, *tap));
        hands_off();
        size_t game_keys_before = 0;
        for (const LogLine& l : parsed_log(game_log)) game_keys_before += l.kind == "key_down";
        BackgroundRun run(R"({"version":1,"name":"keys","regions":[],"steps":[
            {"kind":"label","name":"l"},{"kind":"key","key":"k","hold_ms":2},{"kind":"wait","ms":8},
            {"kind":"goto","label":"l"}],"watchers":[],
            "limits":{"max_runtime_s":60,"max_loops":null,"stall_s":null}})", tap);
        ASSERT_TRUE(wait_until([&] {
            size_t n = 0;
            for (const LogLine& l : parsed_log(game_log)) n += l.kind == "key_down";
            return n >= game_keys_before + 10;
        }, 10s)) << "the run types into the game";
        const uint64_t switched_at = monotonic_us();
        // The switch counts once the other window has the keyboard focus, whoever says so first.
        auto other_focused = [&] {
            for (const LogLine& l : parsed_log(other_log))
                if (l.us >= switched_at && l.kind == "focus_in") return true;
            return false;
        };
        if (!with_wm() || !xdotool(fmt::format("windowactivate {}", other.window())) ||
            !wait_until(other_focused, 2s)) {
            ASSERT_TRUE(xdotool(fmt::format("windowfocus --sync {}", other.window())));
            ASSERT_TRUE(wait_until(other_focused, 5s));
        }
        std::this_thread::sleep_for(300ms);
        run.stop();
        std::this_thread::sleep_for(50ms);
        auto log = parsed_log(other_log);
        std::erase_if(log, [&](const LogLine& l) { return l.us < switched_at; });
        auto focus_in = std::find_if(log.begin(), log.end(), [](const LogLine& l) { return l.kind == "focus_in"; });
        ASSERT_NE(focus_in, log.end()) << "the other window got the focus";
        std::vector<uint64_t> late_us;
        for (const LogLine& l : log)
            if (l.kind == "key_down" && l.us > focus_in->us + kInFlightUs) late_us.push_back(l.us - focus_in->us);
        // One press that the run had begun to send when the focus moved may come in later than
        // that on a loaded machine; a run that kept typing would send one every 10 ms.
        EXPECT_LE(late_us.size(), 1u)
            << "key presses that reached the other window after its focus-in, microseconds after it: "
            << fmt::format("{}", fmt::join(late_us, ", "));
    }
}

// A pointer thrown into a corner while a drag, a look or a glide moves the pointer every 16 ms
// stops the run, every time: by a warp (which makes no raw event) or by a relative move. So does
// one thrown while a wait polls a box, when the run's own captures look at the pointer and the
// input watch leaves the corner to them.
TEST_F(GuardsOnX, ACornerThrowStopsEveryRunThatMovesThePointer) {
    constexpr int kTrials = 16;
    auto game = start_target({});
    auto backend = open_input_backend();
    ASSERT_TRUE(backend) << backend.error();
    InputPoster placer(std::move(*backend), tap, [](Duration) {});
    const Rect screen{0, 0, 1280, 1024};
    struct Kind {
        const char* name;
        const char* step;
        const char* regions = "";
    };
    const std::vector<Kind> kinds = {
        {"drag", R"({"kind":"drag","from":{"type":"at","x":0.2,"y":0.2},"to":{"type":"at","x":0.8,"y":0.8},"ms":4000})"},
        {"look", R"({"kind":"look","dir":"right","degrees":90,"ms":4000})"},
        {"glide", R"({"kind":"glide","dx":200,"dy":150,"ms":4000})"},
        {"polling wait",
         R"({"kind":"wait_until","cond":{"type":"text_contains","region":"box","text":"never shown"},"timeout_ms":60000,"every_ms":50})",
         R"({"name":"box","x":0.05,"y":0.05,"w":0.5,"h":0.1})"},
    };
    const std::vector<std::pair<const char*, const char*>> throws = {
        {"warp", "mousemove 0 0"},
        {"relative move", "mousemove_relative -- -4000 -4000"},
    };
    ASSERT_TRUE(focus_window(game, *tap));
    for (const Kind& kind : kinds) {
        for (const auto& [how, command] : throws) {
            int stopped = 0;
            for (int trial = 0; trial < kTrials; ++trial) {
                // Our own move back into the window is no input; the throw is.
                ASSERT_TRUE(placer.perform(input::MoveTo{500.0 / 1280, 400.0 / 1024}, screen));
                hands_off();
                tap->panic_latch = false;
                tap->set_corner_stop(true);
                BackgroundRun run(fmt::format(R"({{"version":1,"name":"m","regions":[{}],"steps":[{}],"watchers":[]}})",
                                              kind.regions, kind.step),
                                  tap);
                ASSERT_TRUE(wait_until([&] { return run.reached_step(0); }, 10s));
                // Somewhere in the step: its own first moves, or well into it.
                std::this_thread::sleep_for(std::chrono::milliseconds(60 + (trial * 37) % 400));
                ASSERT_TRUE(xdotool(command));
                wait_until([&] { return run.reason().has_value(); }, 6s);
                auto reason = run.reason();
                if (reason && std::holds_alternative<stop_reason::Panic>(*reason)) ++stopped;
                tap->set_corner_stop(false);
            }
            EXPECT_EQ(stopped, kTrials) << kind.name << " with a " << how;
        }
    }
    EXPECT_EQ(inputs_down(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vornik
