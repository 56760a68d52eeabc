// Reading a recipe file whose conditions nest as deep as a file allows, against the same number
// of bytes without nesting. The nested file is the worst case for a reader that copies what it
// buffers: 123 not conditions around one condition that carries almost all of 4 MiB.
//
//   build/bench/bench_read_nested [READS]
//
// Targets: the nested file reads in at most 1.5 times the time and the peak memory of the flat
// one (plus 4 MiB of slack for the memory). Exits non-zero when a target is missed.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/recipe_json.h"

namespace {

using namespace vornik;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultReads = 20;
constexpr int kNots = 123;
constexpr std::size_t kFileBytes = 4 * 1024 * 1024 - 1024;
constexpr double kTarget = 1.5;
constexpr double kMemorySlackMiB = 4;

std::string nested_recipe(std::size_t pad) {
    std::string s = R"({"name":"a","steps":[],"watchers":[{"then":{"type":"next"},"cond":)";
    for (int i = 0; i < kNots; ++i) s += R"({"type":"not","cond":)";
    s += R"({"type":"var","name":"v","cmp":"lt","value":1,"pad":")" + std::string(pad, 'x') + "\"}";
    s += std::string(kNots, '}') + "}]}";
    return s;
}

// The same condition without the nots, the bytes they took given to the pad.
std::string flat_recipe(std::size_t bytes) {
    std::string head = R"({"name":"a","steps":[],"watchers":[{"then":{"type":"next"},"cond":)"
                       R"({"type":"var","name":"v","cmp":"lt","value":1,"pad":")";
    std::string tail = "\"}}]}";
    return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
}

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS").
long status_kib(std::string_view field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with(field) || line.size() <= field.size() || line[field.size()] != ':') continue;
        std::size_t at = line.find_first_of("0123456789");
        long v = 0;
        if (at != std::string::npos) std::from_chars(line.data() + at, line.data() + line.size(), v);
        return v;
    }
    return -1;
}

// The peak memory starts again from the current one (Linux 4.0 and later).
bool reset_peak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    return bool(out.flush());
}

struct Measure {
    double median_ms = 0;
    double peak_mib = -1;  // above the memory in use before the read; -1 when unknown
};

// The peak of one read in a fresh child process, where no freed memory of earlier reads is
// there to be used again.
double peak_of_one_read(const std::string& text) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        double peak = -1;
        const bool known = reset_peak();
        const long before = status_kib("VmRSS");
        const bool ok = recipe_from_json(text).has_value();
        if (ok && known && before > 0) peak = double(status_kib("VmHWM") - before) / 1024;
        if (write(fds[1], &peak, sizeof peak) != sizeof peak) _exit(1);
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    double peak = -1;
    if (child < 0 || read(fds[0], &peak, sizeof peak) != sizeof peak) peak = -1;
    close(fds[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    return peak;
}

Measure measure(const std::string& text, int reads) {
    Measure m;
    std::vector<double> times;
    for (int k = 0; k < reads; ++k) {
        const auto t0 = Clock::now();
        auto r = recipe_from_json(text);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (!r) {
            std::fprintf(stderr, "read failed: %s\n", r.error().display().c_str());
            std::exit(1);
        }
    }
    std::sort(times.begin(), times.end());
    m.median_ms = times[times.size() / 2];
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    // Large blocks always from the system and small free memory given back, so that the
    // resident size follows what a read holds.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    int reads = kDefaultReads;
    if (argc > 1) std::from_chars(argv[1], argv[1] + std::string_view(argv[1]).size(), reads);
    reads = std::max(reads, 1);
    double load = 0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }

    const std::string nested = nested_recipe(kFileBytes - nested_recipe(0).size());
    const std::string flat = flat_recipe(nested.size());
    fmt::print("load average {:.2f}; {} reads of {} bytes each, {} nots deep\n", load, reads, nested.size(), kNots);

    // Peaks first: a child of a process that has read before finds freed memory it can use
    // again without growing.
    const double flat_peak = peak_of_one_read(flat);
    const double nested_peak = peak_of_one_read(nested);
    Measure f = measure(flat, reads);
    Measure n = measure(nested, reads);
    f.peak_mib = flat_peak;
    n.peak_mib = nested_peak;
    fmt::print("flat:   median {:8.2f} ms, peak {:7.1f} MiB\n", f.median_ms, f.peak_mib);
    fmt::print("nested: median {:8.2f} ms, peak {:7.1f} MiB\n", n.median_ms, n.peak_mib);

    const double time_ratio = n.median_ms / std::max(f.median_ms, 1e-6);
    const bool time_ok = time_ratio <= kTarget;
    const bool memory_ok = f.peak_mib >= 0 && n.peak_mib >= 0 && n.peak_mib <= f.peak_mib * kTarget + kMemorySlackMiB;
    fmt::print("time {:.2f}x the flat file (target at most {:.1f}x){}\n", time_ratio, kTarget,
               time_ok ? "" : "  <-- missed");
    fmt::print("memory {:.1f} MiB against {:.1f} MiB (target at most {:.1f}x + {:.0f} MiB){}\n", n.peak_mib,
               f.peak_mib, kTarget, kMemorySlackMiB, memory_ok ? "" : "  <-- missed");
    return time_ok && memory_ok ? 0 : 1;
}
