#include "desktop/record_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <variant>

#include "core/text.h"
#include "desktop/capture.h"
#include "desktop/text_recognition.h"
#include "desktop/windows.h"

namespace vornik {
namespace {

constexpr auto kPollEvery = std::chrono::milliseconds(80);
constexpr uint64_t kReadEveryMs = 700;
constexpr uint64_t kShortestPauseMs = 1000;
constexpr size_t kShortestText = 2;  // bytes
constexpr float kLeastConfidence = 0.5f;
constexpr double kGrow = 0.015;  // box margin on each side, in window fractions

std::string_view trim(std::string_view s) {
    auto is_space_at = [&](size_t i, size_t& len) {
        UChar32 c = 0;
        int32_t at = static_cast<int32_t>(i);
        U8_NEXT(s.data(), at, static_cast<int32_t>(s.size()), c);
        len = size_t(at) - i;
        return c >= 0 && u_isUWhiteSpace(c);
    };
    size_t start = 0, len = 0;
    while (start < s.size() && is_space_at(start, len)) start += len;
    size_t end = s.size();
    while (end > start) {
        size_t back = end - 1;
        while (back > start && (static_cast<unsigned char>(s[back]) & 0xc0) == 0x80) --back;
        if (!is_space_at(back, len) || back + len != end) break;
        end = back;
    }
    return s.substr(start, end - start);
}

// The surest text of the latest reading that the first one lacked, in a box a little larger.
std::optional<TextCapture> new_text(const std::vector<TextItem>& first, const std::vector<TextItem>& latest) {
    std::string joined;
    for (size_t i = 0; i < first.size(); ++i) {
        if (i) joined += ' ';
        joined += first[i].text;
    }
    std::string before = lowercase_full(joined);
    const TextItem* best = nullptr;
    for (const TextItem& item : latest) {
        if (trim(item.text).size() < kShortestText || item.confidence < kLeastConfidence) continue;
        if (!is_new_text(before, item.text)) continue;
        if (!best || item.confidence >= best->confidence) best = &item;
    }
    if (!best) return std::nullopt;
    double x = std::max(best->x - kGrow, 0.0), y = std::max(best->y - kGrow, 0.0);
    Rect rect{x, y, std::min(best->w + 2 * kGrow, 1 - x), std::min(best->h + 2 * kGrow, 1 - y)};
    return TextCapture{std::string(trim(best->text)), 0, rect};
}

uint64_t item_time(const RecordingState& r, uint64_t now) { return now > r.started_ms ? now - r.started_ms : 0; }

uint64_t time_of(const RecordedItem& item) {
    return std::visit([](const auto& v) { return v.t; }, item.v);
}

// What the pause has shown so far, for a stop that comes before the pause's end is seen here.
void keep_pending(TapState& tap, const PauseTexts& pause) {
    std::optional<TextCapture> seen;
    if (pause.first && pause.latest) seen = new_text(*pause.first, *pause.latest);
    std::lock_guard lock(tap.recording_mutex);
    RecordingState& r = tap.recording;
    if (!r.items) return;
    if (seen) seen->t = item_time(r, pause.input_ms);
    r.pending_text = std::move(seen);
}

void note_new_text(TapState& tap, const std::vector<TextItem>& first, const std::vector<TextItem>& latest,
                   uint64_t now) {
    std::optional<TextCapture> seen = new_text(first, latest);
    std::lock_guard lock(tap.recording_mutex);
    RecordingState& r = tap.recording;
    r.pending_text.reset();
    if (!seen || !r.items) return;
    seen->t = item_time(r, now);
    r.text_captures.push_back(std::move(*seen));
}

}  // namespace

bool is_new_text(std::string_view before, std::string_view text) {
    std::string needle = lowercase_full(trim(text));
    if (needle.empty()) return false;
    return std::string_view(before).find(needle) == std::string_view::npos;
}

bool record_hints_poll(TapState& tap, PauseTexts& pause, const WindowReader& read_window) {
    {
        std::lock_guard lock(tap.recording_mutex);
        if (!tap.recording.items) {
            pause.first.reset();
            pause.latest.reset();
            return false;
        }
    }
    uint64_t now = tap.now_ms();
    uint64_t idle = tap.idle_ms(now);
    // A slow reading can hold this loop past a short input; the input's time still ends the pause.
    const uint64_t input = tap.last_input_ms.load(std::memory_order_relaxed);
    const bool acted = pause.first && input != pause.input_ms;
    if (idle >= kHandsOffMs && !acted) {
        if (!tap.game_frontmost.load(std::memory_order_relaxed)) return true;
        pause.longest_idle_ms = std::max(pause.longest_idle_ms, idle);
        if (pause.last_attempt_ms && now - *pause.last_attempt_ms < kReadEveryMs) return true;
        pause.last_attempt_ms = now;
        Result<std::vector<TextItem>> items = read_window();
        if (!items) return true;
        if (!pause.first) {
            pause.first = *items;
            pause.input_ms = input;
        }
        pause.latest = std::move(*items);
        keep_pending(tap, pause);
        return true;
    }
    // The user acted: the pause is over, at the moment of the input the steps are matched against.
    auto first = std::exchange(pause.first, std::nullopt);
    auto latest = std::exchange(pause.latest, std::nullopt);
    uint64_t longest = std::exchange(pause.longest_idle_ms, 0);
    if (first && latest && longest >= kShortestPauseMs) {
        note_new_text(tap, *first, *latest, acted ? input : now - idle);
    } else if (first) {
        std::lock_guard lock(tap.recording_mutex);
        tap.recording.pending_text.reset();
    }
    return true;
}

void settle_pending_text(RecordingState& r) {
    std::optional<TextCapture> pending = std::exchange(r.pending_text, std::nullopt);
    if (!pending || !r.items) return;
    // The pause ends at the first input that came once the hands were off; moves are recorded
    // even when too small to count as input.
    for (const RecordedItem& item : *r.items) {
        if (std::holds_alternative<recorded::Move>(item.v)) continue;
        uint64_t t = time_of(item);
        if (t < pending->t + kHandsOffMs) continue;
        if (t - pending->t < kShortestPauseMs) return;
        pending->t = t;
        r.text_captures.push_back(std::move(*pending));
        return;
    }
}

void record_hints_loop(std::vector<std::string> names, std::shared_ptr<TapState> tap, WatcherPlatform platform) {
    PauseTexts pause;
    WindowReader read_window = [&]() -> Result<std::vector<TextItem>> {
        std::optional<WindowInfo> window = find_game_window(*platform.windows, names);
        Result<Image> frame = capture_game_window(*platform.capture, window);
        if (!frame) return std::unexpected(frame.error());
        Result<TextEngine*> engine = platform.engines();
        if (!engine) return std::unexpected(engine.error());
        auto read = recognize_text(**engine, *frame);
        if (!read) return std::unexpected(read.error());
        return std::move(read->items);
    };
    while (record_hints_poll(*tap, pause, read_window)) std::this_thread::sleep_for(kPollEvery);
}

}  // namespace vornik
