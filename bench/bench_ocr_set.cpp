// Reads every crop of a rendered game-text set through the host's recognition path and writes
// file<TAB>text<TAB>seconds lines for the set's scorer.
//
//   bench_ocr_set SET_FOLDER [OUT.tsv] [--set NAME=VALUE ...]    (SET_FOLDER holds crops/*.png)
//
// At the end it prints to standard error the median time per crop, both as elapsed time and as
// the processor time of the reading thread (recognition runs on that thread alone under
// OMP_THREAD_LIMIT=1, so on a loaded machine the latter is the closer figure to an idle one),
// with the load average.
//
// --set changes one preparation step against the engine's defaults, to measure what it gains:
// polarity=0|1, height=PIXELS (0 keeps the size), margin=PIXELS, binarise=0|1, edges=0|1,
// icon=0|1, soft=0|1 (every reading keeps the ink's grey), retries=0..11 (other preparations read
// when confidence is low or ink of the text is left unread).

#include <algorithm>
#include <charconv>
#include <string_view>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../tests/ocr/png_image.h"
#include "core/text.h"
#include "desktop/text_recognition.h"
#include "desktop/x11/tesseract_engine.h"

namespace {

using namespace vornik;

// Tabs and line breaks would break the line format; the scorer collapses spaces anyway.
std::string one_line(std::string s) {
    std::replace_if(s.begin(), s.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return s;
}

int to_int(std::string_view v) {
    int out = 0;
    std::from_chars(v.data(), v.data() + v.size(), out);
    return out;
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool apply(TextPreparation& p, int& retries, std::string_view setting) {
    const size_t eq = setting.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view name = setting.substr(0, eq);
    const int v = to_int(setting.substr(eq + 1));
    if (name == "polarity") p.polarity = v != 0;
    else if (name == "height") p.line_height = v;
    else if (name == "margin") p.margin = v;
    else if (name == "binarise") p.binarise = v != 0;
    else if (name == "edges") p.clear_edges = v != 0;
    else if (name == "icon") p.drop_icon = v != 0;
    else if (name == "soft") p.soft = v != 0;
    else if (name == "retries") retries = v;
    else return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ensure_one_openmp_thread(argv);
    std::vector<std::string_view> positional;
    TextPreparation preparation;
    int retries = TesseractEngine::kRetries;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--set" && i + 1 < argc) {
            if (!apply(preparation, retries, argv[++i])) {
                fmt::print(stderr, "unknown setting {}\n", argv[i]);
                return 2;
            }
        } else {
            positional.push_back(a);
        }
    }
    if (positional.empty() || positional.size() > 2) {
        fmt::print(stderr, "usage: {} SET_FOLDER [OUT.tsv] [--set NAME=VALUE ...]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path crops = std::filesystem::path(positional[0]) / "crops";
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(crops, ec)) {
        if (entry.path().extension() == ".png") files.push_back(entry.path());
    }
    if (ec || files.empty()) {
        fmt::print(stderr, "no crops in {}\n", crops.string());
        return 1;
    }
    std::sort(files.begin(), files.end());

    auto engine = TesseractEngine::create(preparation, retries);
    if (!engine) {
        fmt::print(stderr, "{}\n", engine.error());
        return 1;
    }
    const std::string out_path = positional.size() == 2 ? std::string(positional[1]) : std::string();
    std::FILE* out = out_path.empty() ? stdout : std::fopen(out_path.c_str(), "w");
    if (!out) {
        fmt::print(stderr, "cannot write {}\n", out_path);
        return 1;
    }
    fmt::print(out, "file\ttext\tseconds\n");
    std::vector<double> wall_ms, cpu_ms;
    for (const auto& file : files) {
        auto image = testing::read_png(file.string());
        if (!image) {
            fmt::print(stderr, "{}\n", image.error());
            return 1;
        }
        const double cpu_start = thread_cpu_ms();
        const auto start = std::chrono::steady_clock::now();
        auto read = recognize_text(**engine, *image);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        cpu_ms.push_back(thread_cpu_ms() - cpu_start);
        wall_ms.push_back(took.count() * 1000);
        const std::string text = read ? one_line(join_words(read->items)) : std::string();
        if (!read) fmt::print(stderr, "{}: {}\n", file.filename().string(), read.error());
        fmt::print(out, "{}\t{}\t{:.6f}\n", file.filename().string(), text, took.count());
    }
    if (out != stdout) std::fclose(out);
    std::string load;
    std::ifstream loadavg("/proc/loadavg");
    std::getline(loadavg, load);
    fmt::print(stderr, "{} crops: median {:.2f} ms elapsed, {:.2f} ms processor; load average {} on {} cores\n",
               files.size(), median(wall_ms), median(cpu_ms), load, std::thread::hardware_concurrency());
    return 0;
}
