#include "desktop/text_recognition.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/locate.h"
#include "core/text.h"

namespace vornik {

std::atomic<bool> GPU_OK{false};

namespace {

constexpr double kComfortableHeight = 320;  // pixels the engine should see a box at
constexpr double kMaxEnlargement = 3;
constexpr uint32_t kWarmUpSide = 64;

std::u32string chars_of(const icu::UnicodeString& s) {
    std::u32string out;
    for (int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        out.push_back(static_cast<char32_t>(c));
        i += U16_LENGTH(c);
    }
    return out;
}

// Bilinear, sampling pixel centres; every channel separately.
Image draw_scaled(const Image& src, PixelSize to) {
    Image out(to.width, to.height);
    const double sx = static_cast<double>(src.width) / to.width;
    const double sy = static_cast<double>(src.height) / to.height;
    for (uint32_t y = 0; y < to.height; ++y) {
        const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, static_cast<double>(src.height - 1));
        const auto y0 = static_cast<uint32_t>(fy);
        const uint32_t y1 = std::min(y0 + 1, src.height - 1);
        const double wy = fy - y0;
        for (uint32_t x = 0; x < to.width; ++x) {
            const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, static_cast<double>(src.width - 1));
            const auto x0 = static_cast<uint32_t>(fx);
            const uint32_t x1 = std::min(x0 + 1, src.width - 1);
            const double wx = fx - x0;
            const uint8_t* a = src.pixel(x0, y0);
            const uint8_t* b = src.pixel(x1, y0);
            const uint8_t* c = src.pixel(x0, y1);
            const uint8_t* d = src.pixel(x1, y1);
            uint8_t* o = out.pixel(x, y);
            for (int ch = 0; ch < 4; ++ch) {
                const double top = a[ch] + (b[ch] - a[ch]) * wx;
                const double bottom = c[ch] + (d[ch] - c[ch]) * wx;
                o[ch] = static_cast<uint8_t>(std::lround(top + (bottom - top) * wy));
            }
        }
    }
    return out;
}

// The box of the first occurrence of the looked-for text in a line, from its glyph boxes.
std::optional<Rect> match_in_line(const RecognizedLine& line, const std::u32string& t) {
    const icu::UnicodeString original = icu::UnicodeString::fromUTF8(line.item.text);
    icu::UnicodeString lowered = original;
    lowered.toLower(icu::Locale::getRoot());
    const std::u32string c = chars_of(lowered);
    // Lower-casing that changes the length would misalign characters and glyph boxes.
    if (c.size() != static_cast<size_t>(original.countChar32()) || t.size() > c.size()) return std::nullopt;
    const size_t at = c.find(t);
    if (at == std::u32string::npos) return std::nullopt;
    std::optional<Rect> box;
    for (size_t i = at; i < at + t.size() && i < line.chars.size(); ++i) {
        const std::optional<Rect>& g = line.chars[i];
        if (!g) continue;
        if (!box) {
            box = *g;
            continue;
        }
        const double right = std::max(box->x + box->w, g->x + g->w);
        const double bottom = std::max(box->y + box->h, g->y + g->h);
        box->x = std::min(box->x, g->x);
        box->y = std::min(box->y, g->y);
        box->w = right - box->x;
        box->h = bottom - box->y;
    }
    return box;
}

}  // namespace

PixelSize recognition_size(uint32_t width, uint32_t height) {
    const double k = std::clamp(kComfortableHeight / std::max<uint32_t>(height, 1), 1.0, kMaxEnlargement);
    return {static_cast<uint32_t>(std::lround(k * width)), static_cast<uint32_t>(std::lround(k * height))};
}

Result<RecognitionResult> run_text_recognition(TextEngine& engine, const Image& picture, bool cpu_only,
                                               std::optional<std::string_view> look_for) {
    auto lines = engine.recognize(picture, cpu_only);
    if (!lines) {
        return std::unexpected(fmt::format("Vision failed on a {}x{} image: {}", picture.width, picture.height,
                                           lines.error().empty() ? "no reason given" : lines.error()));
    }
    RecognitionResult result;
    result.items.reserve(lines->size());
    for (const RecognizedLine& line : *lines) result.items.push_back(line.item);
    if (look_for) {
        const std::string wanted = normalize_whitespace(*look_for);
        const std::u32string t = chars_of(icu::UnicodeString::fromUTF8(wanted));
        if (!t.empty()) {
            for (const RecognizedLine& line : *lines) {
                result.match = match_in_line(line, t);
                if (result.match) break;
            }
        }
    }
    return result;
}

Result<RecognitionResult> recognize_text(TextEngine& engine, const Image& picture,
                                         std::optional<std::string_view> look_for) {
    const PixelSize size = recognition_size(picture.width, picture.height);
    if (picture.empty() || size.width == 0 || size.height == 0 ||
        picture.rgba.size() != size_t{picture.width} * picture.height * 4) {
        return std::unexpected("Couldn’t prepare the image");
    }
    const bool unscaled = size.width == picture.width && size.height == picture.height;
    Image scaled;
    if (!unscaled) scaled = draw_scaled(picture, size);
    const Image& drawn = unscaled ? picture : scaled;

    const bool cpu_only = !GPU_OK.load(std::memory_order_acquire);
    auto first = run_text_recognition(engine, drawn, cpu_only, look_for);
    if (first) return first;
    return run_text_recognition(engine, drawn, !cpu_only, look_for);
}

void warm_up_text_recognition(const TextEngineSource& engines) {
    auto engine = engines();
    if (!engine) return;
    const Image blank(kWarmUpSide, kWarmUpSide);
    if (run_text_recognition(**engine, blank, false, std::nullopt)) GPU_OK.store(true, std::memory_order_release);
}

void start_text_recognition_warm_up(TextEngineSource engines) {
    std::thread([engines = std::move(engines)] { warm_up_text_recognition(engines); }).detach();
}

Result<std::optional<Point>> locate_text_in_box(TextEngine& engine, const BoxCropper& crop, const Rect& box,
                                                std::string_view text) {
    auto picture = crop(box);
    if (!picture) return std::unexpected(std::move(picture.error()));
    auto found = recognize_text(engine, *picture, text);
    if (!found) return std::unexpected(std::move(found.error()));
    std::optional<Point> at;
    if (found->match) {
        const Rect& m = *found->match;
        at = Point{m.x + m.w / 2, m.y + m.h / 2};
    } else {
        at = locate_in_items(found->items, text);
    }
    if (!at) return std::optional<Point>{};
    return Point{box.x + at->x * box.w, box.y + at->y * box.h};
}

}  // namespace vornik
