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

// One engine run on the picture drawn at `size`.
Result<RecognitionResult> run_drawn(TextEngine& engine, const Image& picture, PixelSize size, bool cpu_only,
                                    std::optional<std::string_view> look_for) {
    auto lines = engine.recognize_drawn(picture, size, cpu_only);
    if (!lines) {
        return std::unexpected(fmt::format("Vision failed on a {}x{} image: {}", size.width, size.height,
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

}  // namespace

PixelSize recognition_size(uint32_t width, uint32_t height) {
    const double k = std::clamp(kComfortableHeight / std::max<uint32_t>(height, 1), 1.0, kMaxEnlargement);
    return {static_cast<uint32_t>(std::lround(k * width)), static_cast<uint32_t>(std::lround(k * height))};
}

Result<RecognitionResult> run_text_recognition(TextEngine& engine, const Image& picture, bool cpu_only,
                                               std::optional<std::string_view> look_for) {
    return run_drawn(engine, picture, {picture.width, picture.height}, cpu_only, look_for);
}

Result<RecognitionResult> recognize_text(TextEngine& engine, const Image& picture,
                                         std::optional<std::string_view> look_for) {
    const PixelSize size = recognition_size(picture.width, picture.height);
    if (picture.empty() || size.width == 0 || size.height == 0 ||
        picture.rgba.size() != size_t{picture.width} * picture.height * 4) {
        return std::unexpected("Couldn’t prepare the image");
    }
    // The engine is handed the picture and the size it is drawn at: one that resamples anyway
    // draws it at its own size in the same step.
    const bool cpu_only = !GPU_OK.load(std::memory_order_acquire);
    auto first = run_drawn(engine, picture, size, cpu_only, look_for);
    if (first) return first;
    return run_drawn(engine, picture, size, !cpu_only, look_for);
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
