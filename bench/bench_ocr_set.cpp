// Reads every crop of a rendered game-text set through the host's recognition path and writes
// file<TAB>text<TAB>seconds lines for the set's scorer.
//
//   bench_ocr_set SET_FOLDER [OUT.tsv]     (SET_FOLDER holds crops/*.png)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <leptonica/allheaders.h>

#include "core/text.h"
#include "desktop/text_recognition.h"
#include "desktop/x11/tesseract_engine.h"

namespace {

using namespace vornik;

Result<Image> read_png(const std::filesystem::path& path) {
    PIX* raw = pixRead(path.c_str());
    if (!raw) return std::unexpected(fmt::format("cannot read {}", path.string()));
    PIX* rgb = pixConvertTo32(raw);
    pixDestroy(&raw);
    if (!rgb) return std::unexpected(fmt::format("cannot convert {}", path.string()));
    const auto w = static_cast<uint32_t>(pixGetWidth(rgb));
    const auto h = static_cast<uint32_t>(pixGetHeight(rgb));
    Image img(w, h);
    const l_uint32* data = pixGetData(rgb);
    const auto wpl = static_cast<uint32_t>(pixGetWpl(rgb));
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const l_uint32 word = data[size_t{y} * wpl + x];
            uint8_t* p = img.pixel(x, y);
            p[0] = static_cast<uint8_t>(word >> 24);
            p[1] = static_cast<uint8_t>(word >> 16);
            p[2] = static_cast<uint8_t>(word >> 8);
            p[3] = 255;
        }
    }
    pixDestroy(&rgb);
    return img;
}

// Tabs and line breaks would break the line format; the scorer collapses spaces anyway.
std::string one_line(std::string s) {
    std::replace_if(s.begin(), s.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    ensure_one_openmp_thread(argv);
    if (argc < 2 || argc > 3) {
        fmt::print(stderr, "usage: {} SET_FOLDER [OUT.tsv]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path crops = std::filesystem::path(argv[1]) / "crops";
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

    auto engine = tesseract_engine_for_this_thread();
    if (!engine) {
        fmt::print(stderr, "{}\n", engine.error());
        return 1;
    }
    std::FILE* out = argc == 3 ? std::fopen(argv[2], "w") : stdout;
    if (!out) {
        fmt::print(stderr, "cannot write {}\n", argv[2]);
        return 1;
    }
    fmt::print(out, "file\ttext\tseconds\n");
    for (const auto& file : files) {
        auto image = read_png(file);
        if (!image) {
            fmt::print(stderr, "{}\n", image.error());
            return 1;
        }
        const auto start = std::chrono::steady_clock::now();
        auto read = recognize_text(**engine, *image);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        const std::string text = read ? one_line(join_words(read->items)) : std::string();
        if (!read) fmt::print(stderr, "{}: {}\n", file.filename().string(), read.error());
        fmt::print(out, "{}\t{}\t{:.6f}\n", file.filename().string(), text, took.count());
    }
    if (out != stdout) std::fclose(out);
    return 0;
}
