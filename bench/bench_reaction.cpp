// Reaction time: from the moment the target shows a text to the moment the target receives the
// key that a `wait_until` on that text (every_ms 50) releases, over many appearances (each a
// picture not shown lately, so it is recognised rather than remembered); then the program's
// processor use while a run waits and while it is paused.
//
//   tests/x11/with-x.sh --wm none -- build/bench/bench_reaction [TRIALS] [--tool RUN_RECIPE]
//
// TRIALS 0 measures only the processor use. --tool measures another build's run_recipe (an older
// one, side by side with this one in the same minutes).
// Targets: median at most 30 ms, 95th percentile at most 55 ms, one key per appearance, under
// 1 % of one core while a wait_until polls an unchanged box, while waiting and while paused.
// Exits 2 when a target is missed.
#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../tests/x11/hands_support.h"
#include "desktop/mac_host.h"
#include "desktop/x11/tesseract_engine.h"

namespace {

using namespace vornik::testing;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultTrials = 60;
constexpr int kPlaces = 16;  // places of the text, one pixel apart, used in turn
constexpr double kMedianTargetMs = 30, kP95TargetMs = 55, kCpuTargetPercent = 1;
constexpr auto kCpuSample = std::chrono::seconds(10);

// Waits for the text, presses k, waits for the text in between, and again.
constexpr const char* kReactRecipe = R"({"version":1,"name":"react","regions":[
  {"name":"banner","x":0.06,"y":0.07,"w":0.3,"h":0.1}],"steps":[
  {"kind":"label","name":"L"},
  {"kind":"wait_until","cond":{"type":"text_contains","region":"banner","text":"ready"},"timeout_ms":600000,"every_ms":50},
  {"kind":"key","key":"k","hold_ms":10},
  {"kind":"wait_until","cond":{"type":"text_contains","region":"banner","text":"waiting"},"timeout_ms":600000,"every_ms":50},
  {"kind":"repeat","label":"L"}],"watchers":[],"limits":{"max_runtime_s":3600,"max_loops":1000000,"stall_s":null}})";

constexpr vornik::Rect kBanner{0.06, 0.07, 0.3, 0.1};  // the box "banner" of kReactRecipe

constexpr const char* kIdleRecipe = R"({"version":1,"name":"idle","regions":[],"steps":[
  {"kind":"wait","ms":60000}],"watchers":[]})";

// A wait_until polling an unchanged 400 x 60 box of the 800 x 600 target every 50 ms, for a text
// it never shows.
constexpr const char* kPollRecipe = R"({"version":1,"name":"poll","regions":[
  {"name":"box","x":0.05,"y":0.05,"w":0.5,"h":0.1}],"steps":[
  {"kind":"wait_until","cond":{"type":"text_contains","region":"box","text":"never shown"},"timeout_ms":600000,"every_ms":50}],
  "watchers":[],"limits":{"max_runtime_s":3600,"max_loops":1000,"stall_s":null}})";

uint64_t now_us() {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
}

// Microsecond stamps of the target's key-down lines for k.
std::vector<uint64_t> k_presses(const std::string& log) {
    std::vector<uint64_t> out;
    for (const std::string& line : read_input_log(log)) {
        if (line.find(" key_down ") == std::string::npos || line.find(" sym=k ") == std::string::npos) continue;
        uint64_t us = 0;
        std::from_chars(line.data(), line.data() + line.size(), us);
        out.push_back(us);
    }
    return out;
}

// Processor time of each thread of a process in nanoseconds, by thread name: the scheduler's own
// count (clock ticks of /proc/PID/stat are 10 ms each, too coarse for a fraction of a percent).
std::map<std::string, uint64_t> cpu_ns_by_thread(pid_t pid) {
    std::map<std::string, uint64_t> out;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(fmt::format("/proc/{}/task", pid), ec)) {
        std::ifstream f(task.path() / "schedstat");
        std::ifstream c(task.path() / "comm");
        std::string name;
        std::getline(c, name);
        uint64_t on_cpu = 0;
        if (f >> on_cpu) out[name + " " + task.path().filename().string()] += on_cpu;
    }
    return out;
}

// The whole process's share of one core over the sample, and each thread's.
struct CpuUse {
    double total = 0;
    std::vector<std::pair<std::string, double>> threads;
};

CpuUse cpu_use(pid_t pid) {
    auto before = cpu_ns_by_thread(pid);
    auto t0 = Clock::now();
    std::this_thread::sleep_for(kCpuSample);
    auto after = cpu_ns_by_thread(pid);
    double ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
    CpuUse use;
    for (const auto& [name, t] : after) {
        auto it = before.find(name);
        double share = 100.0 * double(t - (it == before.end() ? 0 : it->second)) / ns;
        use.total += share;
        // Without the thread number: the same thread under the same name in every sample.
        use.threads.emplace_back(name.substr(0, name.rfind(' ')), share);
    }
    std::sort(use.threads.begin(), use.threads.end(), [](auto& a, auto& b) { return a.second > b.second; });
    return use;
}

std::string by_thread(const CpuUse& u) {
    std::string out;
    for (const auto& [name, share] : u.threads) out += fmt::format("{}{} {:.2f}", out.empty() ? "" : ", ", name, share);
    return out;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
    vornik::ensure_one_openmp_thread(argv);
    int trials = kDefaultTrials;
    // The tool sits beside the benchmarks in the build tree.
    std::string self = argv[0];
    std::string tool = self.substr(0, self.rfind('/') + 1) + "../tools/run_recipe";
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--tool" && i + 1 < argc) {
            tool = argv[++i];
        } else if (std::from_chars(a.data(), a.data() + a.size(), trials).ec != std::errc{}) {
            std::fprintf(stderr, "usage: bench_reaction [TRIALS] [--tool RUN_RECIPE]\n");
            return 1;
        }
    }
    std::string log = "/tmp/vornik-bench-reaction.log";
    unlink(log.c_str());
    auto target = TargetProcess::start(VORNIK_TARGET_BIN, {"--text", "go,60,50,40,ffffff,Ready", "--text", "hd,60,50,40,ffffff,Waiting", "--log", log});
    if (!target) {
        std::fprintf(stderr, "bench_reaction: %s\n", target.error().c_str());
        return 1;
    }
    target->cue("hide go");
    target->cue("show hd");
    xdotool("mousemove 500 400");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    double median = 0, p95 = 0;
    size_t keys = 0;
    if (trials > 0) {
        auto run = RecipeRun::start(kReactRecipe, {}, tool);
        if (!run || !run->wait_for_line(R"({"event":"step","index":1})", std::chrono::seconds(15))) {
            std::fprintf(stderr, "bench_reaction: the run did not start\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> gap_ms(150, 350);
        std::vector<double> reactions;
        for (int i = 0; i < trials; ++i) {
            size_t seen = k_presses(log).size();
            target->cue("hide hd");
            // A picture not shown lately (the text a few pixels aside): the engine keeps readings of
            // the last pictures it saw, and the evaluation that sees the text appear must recognise it.
            target->cue(fmt::format("text go,{},50,40,ffffff,Ready", 60 + i % kPlaces));
            uint64_t shown = now_us();
            if (!wait_until([&] { return k_presses(log).size() > seen; }, std::chrono::seconds(5))) {
                std::fprintf(stderr, "bench_reaction: no key for appearance %d\n", i + 1);
                for (const std::string& l : run->lines()) std::fprintf(stderr, "  %s\n", l.c_str());
                return 1;
            }
            reactions.push_back(double(k_presses(log)[seen] - shown) / 1000.0);
            target->cue("hide go");
            target->cue("show hd");
            std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms(rng)));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        keys = k_presses(log).size();
        run->send("stop");
        run->wait_exit(std::chrono::seconds(5));

        median = percentile(reactions, 0.5);
        p95 = percentile(reactions, 0.95);
        std::printf("reaction over %d appearances (every_ms 50): median %.1f ms (target <= %.0f), p95 %.1f ms (target <= %.0f)\n",
                    trials, median, kMedianTargetMs, p95, kP95TargetMs);
        std::printf("keys received: %zu for %d appearances%s\n", keys, trials,
                    keys == size_t(trials) ? "" : "  <-- a key was sent twice or missed");
    }

    // Where the time goes: one evaluation of the condition (a capture and a recognition). The
    // engine keeps the readings of pictures it saw lately, so a box polled while nothing changes
    // costs a capture and a comparison; the evaluation that sees the text appear pays in full.
    if (trials > 0) {
        auto tap = std::make_shared<vornik::TapState>();
        vornik::MacHost host({"Roblox"}, tap, vornik::desktop_host_platform());
        std::vector<double> changed, unchanged;
        for (int i = 0; i < 40; ++i) {
            host.sleep_for(1000);
            if (i % 2 == 0) vornik::forget_readings_of_this_thread();
            auto t0 = Clock::now();
            (void)host.read_box_text(kBanner);
            (i % 2 == 0 ? changed : unchanged).push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        std::printf("one evaluation of the condition (capture and recognition): median %.1f ms; of a box that did not change since the last one: %.1f ms\n",
                    percentile(changed, 0.5), percentile(unchanged, 0.5));
    }

    // The target keeps showing "Waiting" in the polled box: recognised once, then remembered.
    auto poll = RecipeRun::start(kPollRecipe, {}, tool);
    if (!poll || !poll->wait_for_line(R"({"event":"step","index":0})", std::chrono::seconds(15))) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    CpuUse polling = cpu_use(poll->pid());
    poll->send("stop");
    poll->wait_exit(std::chrono::seconds(5));

    auto idle = RecipeRun::start(kIdleRecipe, {}, tool);
    if (!idle || !idle->wait_for_line(R"({"event":"step","index":0})", std::chrono::seconds(15))) return 1;
    // Past the run's first seconds: the first fingerprint for the stall guard sets up the capture
    // (its shared memory, the window's redirection) once per process.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    CpuUse waiting = cpu_use(idle->pid());
    idle->send("pause");
    idle->wait_for_line(R"("reason":"manual")", std::chrono::seconds(2));
    CpuUse paused = cpu_use(idle->pid());
    idle->send("stop");
    idle->wait_exit(std::chrono::seconds(5));
    std::printf("processor use: wait_until polling a 400x60 box every 50 ms %.2f %%, waiting %.2f %%, paused %.2f %% "
                "of one core (target < %.0f %%)\n",
                polling.total, waiting.total, paused.total, kCpuTargetPercent);
    std::printf("  by thread, polling: %s\n  waiting: %s\n  paused: %s\n", by_thread(polling).c_str(),
                by_thread(waiting).c_str(), by_thread(paused).c_str());
    std::ifstream loadavg("/proc/loadavg");
    std::string load;
    std::getline(loadavg, load);
    std::printf("load average %s on %u cores\n", load.c_str(), std::thread::hardware_concurrency());
    unlink(log.c_str());
    bool reacted = trials == 0 || (median <= kMedianTargetMs && p95 <= kP95TargetMs && keys == size_t(trials));
    bool ok = reacted && polling.total < kCpuTargetPercent && waiting.total < kCpuTargetPercent &&
              paused.total < kCpuTargetPercent;
    return ok ? 0 : 2;
}
