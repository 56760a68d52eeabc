// One read of a 400 x 60 box of the target (capture, crop, recognise) against the shell pipeline
// a Linux user would write for the same box, `import -window ID -crop ... | tesseract`, side by
// side in one run; then three reads at once (run thread, live watcher, recording thread) against
// their solo times.
//
//   tests/x11/with-x.sh --wm none -- build/bench/bench_read_box [READS]
//
// Targets: the pipeline at least 20 times slower than one read; each of three concurrent reads
// within 1.3 times its solo time. Exits 2 when a target is missed, 1 when it cannot run.
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "../tests/target/target_process.h"
#include "core/text.h"
#include "desktop/capture.h"
#include "desktop/image_ops.h"
#include "desktop/text_recognition.h"
#include "desktop/windows.h"
#include "desktop/x11/tesseract_engine.h"
#include "desktop/x11/x11_platform.h"

namespace {

using namespace vornik;
using Clock = std::chrono::steady_clock;

// Reads go in batches between the pipeline's runs. A read right after the pipeline's process
// finds the processor's caches full of that process and runs 20-30 % slower; batches of 20
// keep those reads out of the median, as in use, where reads follow reads.
constexpr int kDefaultReads = 300;
constexpr int kPipelineRuns = 15;
constexpr double kSpeedTarget = 20;
constexpr double kConcurrencyTarget = 1.3;
constexpr int kThreads = 3;

// A game-like window: texts in three 400 x 60 boxes over a dark scene with coloured patches.
constexpr int kBoxW = 400, kBoxH = 60;
struct BoxSpot {
    int x, y;
    const char* text;
};
constexpr std::array<BoxSpot, kThreads> kBoxes{{{40, 40, "Score 1250"}, {40, 200, "Play Now"}, {360, 420, "Gems 375"}}};

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Rect box_of(const BoxSpot& b, const WindowInfo& w) {
    return {b.x / w.bounds.w, b.y / w.bounds.h, kBoxW / w.bounds.w, kBoxH / w.bounds.h};
}

struct Timings {
    std::vector<double> total, capture, crop, recognise;
    std::string text;
};

// `reads` reads of one box, each with a fresh capture, on the calling thread.
Timings read_box_many(const WindowInfo& window, const BoxSpot& spot, int reads) {
    Timings t;
    auto engine = tesseract_engine_for_this_thread();
    if (!engine) {
        fmt::print(stderr, "no engine: {}\n", engine.error());
        return t;
    }
    PlatformCapture& capture = x11::x11_capture();
    Rect box = box_of(spot, window);
    // One read first: the engine and the window's redirect settle outside the timing.
    (void)recognize_text(**engine, *crop_box(*capture_window(capture, window.window_id), box));
    for (int i = 0; i < reads; ++i) {
        forget_readings_of_this_thread();  // every read recognises, though the box never changes
        auto t0 = Clock::now();
        auto frame = capture_window(capture, window.window_id);
        double captured = ms_since(t0);
        if (!frame) {
            fmt::print(stderr, "capture failed: {}\n", frame.error());
            return t;
        }
        auto t1 = Clock::now();
        auto crop = crop_box(*frame, box);
        double cropped = ms_since(t1);
        auto t2 = Clock::now();
        auto result = recognize_text(**engine, *crop);
        double recognised = ms_since(t2);
        t.total.push_back(ms_since(t0));
        t.capture.push_back(captured);
        t.crop.push_back(cropped);
        t.recognise.push_back(recognised);
        if (result) t.text = normalize_whitespace(join_words(result->items));
    }
    return t;
}

struct PipelineRun {
    double ms = 0;
    std::string text;
};

// `user_env`: as the user would type it in a shell of their own, where OpenMP may use every
// core; otherwise under this program's OMP_THREAD_LIMIT=1, the pipeline's best case.
PipelineRun run_pipeline(const WindowInfo& window, const BoxSpot& spot, bool user_env) {
    std::string cmd = fmt::format(
        "{}import -window {} -crop {}x{}+{}+{} +repage png:- 2>/dev/null | tesseract stdin stdout --psm 7 2>/dev/null",
        user_env ? "unset OMP_THREAD_LIMIT; " : "", window.window_id, kBoxW, kBoxH, spot.x, spot.y);
    auto t0 = Clock::now();
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    if (p) {
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return {ms_since(t0), normalize_whitespace(out)};
}

}  // namespace

int main(int argc, char** argv) {
    ensure_one_openmp_thread(argv);
    int reads = kDefaultReads;
    if (argc > 1) {
        std::string_view arg = argv[1];
        if (std::from_chars(arg.data(), arg.data() + arg.size(), reads).ec != std::errc{} || reads < 1) {
            fmt::print(stderr, "usage: {} [READS]\n", argv[0]);
            return 1;
        }
    }
    if (!std::getenv("DISPLAY")) {
        fmt::print(stderr, "needs an X server: tests/x11/with-x.sh --wm none -- {}\n", argv[0]);
        return 1;
    }

    std::vector<std::string> args{"--geometry", "800x600+0+0", "--background", "1c2a3a",
                                  "--patch",    "0,0,800,30,3a5070",           "--patch",
                                  "600,100,150,300,7a3020"};
    for (size_t i = 0; i < kBoxes.size(); ++i) {
        args.push_back("--text");
        args.push_back(fmt::format("t{},{},{},36,ffffff,{}", i, kBoxes[i].x + 12, kBoxes[i].y + 10, kBoxes[i].text));
    }
    auto target = vornik::testing::TargetProcess::start(VORNIK_TARGET_BIN, args);
    if (!target) {
        fmt::print(stderr, "{}\n", target.error());
        return 1;
    }
    std::optional<WindowInfo> window;
    const std::vector<std::string> names{"Roblox"};
    vornik::testing::wait_until([&] { return (window = find_game_window(x11::x11_windows(), names)).has_value(); });
    if (!window) {
        fmt::print(stderr, "the target's window did not show\n");
        return 1;
    }

    fmt::print("reading a {}x{} box of an {}x{} window, {} reads; pipeline {} runs\n", kBoxW, kBoxH,
               window->bounds.w, window->bounds.h, reads, kPipelineRuns);
    // Concurrency and the pipeline's OpenMP threads suffer most when the cores are taken.
    std::ifstream loadavg("/proc/loadavg");
    std::string load;
    std::getline(loadavg, load);
    fmt::print("load average {} on {} cores\n", load, std::thread::hardware_concurrency());

    // Side by side: the pipeline runs interleaved with batches of our reads, so both see the
    // same machine load.
    std::vector<double> ours, pipeline, pipeline_limited;
    Timings parts;
    std::string pipeline_text;
    int batch = std::max(1, reads / kPipelineRuns);
    for (int run = 0; run < kPipelineRuns; ++run) {
        PipelineRun p = run_pipeline(*window, kBoxes[0], true);
        pipeline.push_back(p.ms);
        pipeline_text = p.text;
        pipeline_limited.push_back(run_pipeline(*window, kBoxes[0], false).ms);
        Timings t = read_box_many(*window, kBoxes[0], batch);
        ours.insert(ours.end(), t.total.begin(), t.total.end());
        parts.capture.insert(parts.capture.end(), t.capture.begin(), t.capture.end());
        parts.crop.insert(parts.crop.end(), t.crop.begin(), t.crop.end());
        parts.recognise.insert(parts.recognise.end(), t.recognise.begin(), t.recognise.end());
        parts.text = t.text;
    }
    double ours_ms = median(ours), pipe_ms = median(pipeline);
    double ratio = ours_ms > 0 ? pipe_ms / ours_ms : 0;
    fmt::print("one read (capture, crop, recognise): median {:.2f} ms  read \"{}\"\n", ours_ms, parts.text);
    fmt::print("  capture {:.2f} ms, crop {:.3f} ms, recognition {:.2f} ms (medians)\n", median(parts.capture),
               median(parts.crop), median(parts.recognise));
    fmt::print("import | tesseract pipeline:          median {:.2f} ms  read \"{}\"\n", pipe_ms, pipeline_text);
    fmt::print("ratio pipeline / read: {:.1f}x (target at least {:.0f}x) {}\n", ratio, kSpeedTarget,
               ratio >= kSpeedTarget ? "MET" : "NOT MET");
    double limited_ms = median(pipeline_limited);
    fmt::print("the pipeline under OMP_THREAD_LIMIT=1 (its best case): median {:.2f} ms, {:.1f}x\n", limited_ms,
               ours_ms > 0 ? limited_ms / ours_ms : 0);

    // Three reads at once, each on its own thread with its own engine and box. Solo and
    // concurrent rounds alternate, so both see the same machine load.
    constexpr int kRounds = 5;
    int per_round = std::max(2, reads / kRounds);
    std::array<std::vector<double>, kThreads> solo_ms, together_ms;
    std::array<std::string, kThreads> texts;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kThreads; ++i) {
            std::thread th([&, i] {
                Timings t = read_box_many(*window, kBoxes[size_t(i)], per_round);
                solo_ms[size_t(i)].insert(solo_ms[size_t(i)].end(), t.total.begin(), t.total.end());
            });
            th.join();
        }
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                Timings t = read_box_many(*window, kBoxes[size_t(i)], per_round);
                together_ms[size_t(i)].insert(together_ms[size_t(i)].end(), t.total.begin(), t.total.end());
                texts[size_t(i)] = t.text;
            });
        }
        for (auto& th : threads) th.join();
    }
    std::array<double, kThreads> solo{}, together{};
    for (int i = 0; i < kThreads; ++i) {
        solo[size_t(i)] = median(solo_ms[size_t(i)]);
        together[size_t(i)] = median(together_ms[size_t(i)]);
    }
    bool all_met = true;
    for (int i = 0; i < kThreads; ++i) {
        double r = solo[size_t(i)] > 0 ? together[size_t(i)] / solo[size_t(i)] : 0;
        bool met = r > 0 && r <= kConcurrencyTarget;
        all_met = all_met && met;
        fmt::print("thread {}: solo {:.2f} ms, three at once {:.2f} ms, {:.2f}x (target at most {:.1f}x) \"{}\"\n", i,
                   solo[size_t(i)], together[size_t(i)], r, kConcurrencyTarget, texts[size_t(i)]);
    }
    fmt::print("three concurrent reads: {}\n", all_met ? "MET" : "NOT MET");
    return ratio >= kSpeedTarget && all_met ? 0 : 2;
}
