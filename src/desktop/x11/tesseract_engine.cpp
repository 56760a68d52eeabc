#include "desktop/x11/tesseract_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <unistd.h>
#include <unicode/unistr.h>

namespace vornik {
namespace {

constexpr const char* kLanguage = "eng";

// A grey picture for the engine and how its pixels map back to the picture it came from.
struct Prepared {
    std::vector<uint8_t> grey;
    int width = 0, height = 0;
    int margin = 0;           // background pixels added on every side
    double scale_x = 1, scale_y = 1;  // prepared pixels per picture pixel
};

constexpr int kTargetHeight = 64;
constexpr int kMargin = 10;

uint8_t luma(const uint8_t* p) {
    return static_cast<uint8_t>((p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8);
}

Prepared prepare(const Image& picture) {
    const int w = static_cast<int>(picture.width);
    const int h = static_cast<int>(picture.height);
    std::vector<uint8_t> grey(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) grey[size_t(y) * w + x] = luma(picture.pixel(x, y));

    // Dark text on a light ground: the engine otherwise reads light text twice (as is, then inverted).
    uint64_t border = 0, count = 0;
    for (int x = 0; x < w; ++x) {
        border += grey[x] + grey[size_t(h - 1) * w + x];
        count += 2;
    }
    for (int y = 0; y < h; ++y) {
        border += grey[size_t(y) * w] + grey[size_t(y) * w + w - 1];
        count += 2;
    }
    const bool invert = border < count * 128;
    if (invert)
        for (uint8_t& v : grey) v = 255 - v;
    const uint8_t ground = static_cast<uint8_t>(invert ? 255 - border / count : border / count);

    const double s = static_cast<double>(kTargetHeight) / h;
    const int sw = std::max(1, static_cast<int>(std::lround(w * s)));
    const int sh = std::max(1, static_cast<int>(std::lround(h * s)));
    Prepared out;
    out.margin = kMargin;
    out.width = sw + 2 * kMargin;
    out.height = sh + 2 * kMargin;
    out.scale_x = static_cast<double>(sw) / w;
    out.scale_y = static_cast<double>(sh) / h;
    out.grey.assign(size_t(out.width) * out.height, ground);
    // Bilinear resampling from pixel centres.
    for (int y = 0; y < sh; ++y) {
        const double fy = std::clamp((y + 0.5) / out.scale_y - 0.5, 0.0, h - 1.0);
        const int y0 = static_cast<int>(fy);
        const int y1 = std::min(y0 + 1, h - 1);
        const double wy = fy - y0;
        for (int x = 0; x < sw; ++x) {
            const double fx = std::clamp((x + 0.5) / out.scale_x - 0.5, 0.0, w - 1.0);
            const int x0 = static_cast<int>(fx);
            const int x1 = std::min(x0 + 1, w - 1);
            const double wx = fx - x0;
            const double top = grey[size_t(y0) * w + x0] * (1 - wx) + grey[size_t(y0) * w + x1] * wx;
            const double bottom = grey[size_t(y1) * w + x0] * (1 - wx) + grey[size_t(y1) * w + x1] * wx;
            out.grey[size_t(y + kMargin) * out.width + x + kMargin] =
                static_cast<uint8_t>(std::lround(top + (bottom - top) * wy));
        }
    }
    return out;
}

Rect to_fractions(const Prepared& p, int left, int top, int right, int bottom, const Image& picture) {
    const double pw = picture.width, ph = picture.height;
    const auto fx = [&](int v) { return std::clamp((v - p.margin) / p.scale_x / pw, 0.0, 1.0); };
    const auto fy = [&](int v) { return std::clamp((v - p.margin) / p.scale_y / ph, 0.0, 1.0); };
    const double x0 = fx(left), y0 = fy(top), x1 = fx(right), y1 = fy(bottom);
    return {x0, y0, x1 - x0, y1 - y0};
}

// Engine text as valid UTF-8 (bad sequences become U+FFFD), one code point at a time.
std::string valid_utf8(const char* text, int32_t* count) {
    std::string out;
    icu::UnicodeString::fromUTF8(text ? text : "").toUTF8String(out);
    *count = icu::UnicodeString::fromUTF8(out).countChar32();
    return out;
}

}  // namespace

TesseractEngine::TesseractEngine() : api_(std::make_unique<tesseract::TessBaseAPI>()) {}
TesseractEngine::~TesseractEngine() {
    if (api_) api_->End();
}

Result<std::unique_ptr<TesseractEngine>> TesseractEngine::create() {
    std::unique_ptr<TesseractEngine> engine(new TesseractEngine());
    if (engine->api_->Init(nullptr, kLanguage, tesseract::OEM_LSTM_ONLY) != 0) {
        return std::unexpected("Couldn’t load the English text recognition data (tesseract-ocr-eng)");
    }
    // Our pictures carry no resolution; say it so the engine neither guesses nor warns.
    engine->api_->SetVariable("user_defined_dpi", "300");
    engine->api_->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    return engine;
}

Result<std::vector<RecognizedLine>> TesseractEngine::recognize(const Image& picture, bool /*cpu_only*/) {
    if (picture.empty() || picture.rgba.size() != size_t{picture.width} * picture.height * 4) {
        return std::unexpected("the picture is empty");
    }
    const Prepared p = prepare(picture);
    api_->SetImage(p.grey.data(), p.width, p.height, 1, p.width);
    if (api_->Recognize(nullptr) != 0) {
        api_->Clear();
        return std::unexpected("");
    }
    std::vector<RecognizedLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    if (it && !it->Empty(tesseract::RIL_SYMBOL)) {
        do {
            if (it->Empty(tesseract::RIL_SYMBOL)) continue;
            int l = 0, t = 0, r = 0, b = 0;
            if (lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                RecognizedLine line;
                it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b);
                const Rect box = to_fractions(p, l, t, r, b, picture);
                line.item.x = box.x;
                line.item.y = box.y;
                line.item.w = box.w;
                line.item.h = box.h;
                line.item.confidence =
                    std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
                lines.push_back(std::move(line));
            } else if (it->IsAtBeginningOf(tesseract::RIL_WORD)) {
                lines.back().item.text.push_back(' ');
                lines.back().chars.emplace_back();
            }
            std::unique_ptr<char[]> symbol(it->GetUTF8Text(tesseract::RIL_SYMBOL));
            int32_t count = 0;
            const std::string text = valid_utf8(symbol.get(), &count);
            std::optional<Rect> glyph;
            if (it->BoundingBox(tesseract::RIL_SYMBOL, &l, &t, &r, &b)) glyph = to_fractions(p, l, t, r, b, picture);
            RecognizedLine& line = lines.back();
            line.item.text += text;
            line.chars.insert(line.chars.end(), static_cast<size_t>(count), glyph);
        } while (it->Next(tesseract::RIL_SYMBOL));
    }
    it.reset();
    api_->Clear();
    return lines;
}

Result<TextEngine*> tesseract_engine_for_this_thread() {
    thread_local std::unique_ptr<TesseractEngine> engine;
    if (!engine) {
        auto made = TesseractEngine::create();
        if (!made) return std::unexpected(std::move(made.error()));
        engine = std::move(*made);
    }
    return engine.get();
}

TextEngineSource tesseract_engines() { return [] { return tesseract_engine_for_this_thread(); }; }

void ensure_one_openmp_thread(char** argv) {
    const char* now = std::getenv("OMP_THREAD_LIMIT");
    if (now && std::strcmp(now, "1") == 0) return;
    if (setenv("OMP_THREAD_LIMIT", "1", 1) != 0) return;
    execv("/proc/self/exe", argv);
    // Still here: the program runs on with OpenMP's default, slower but correct.
}

}  // namespace vornik
