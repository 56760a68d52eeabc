// Recording clean-up: turns what the user did while recording (raw input and
// the texts that showed up on screen) into recipe steps, at one of three levels
// of tidying, and suggests which pauses could wait for a text instead.
// Stateless: every call rebuilds its result from the recording it is given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/recipe.h"

namespace vornik {

// ---- The recording -------------------------------------------------------
// `t` is whole milliseconds since the recording started. `x` and `y` are
// fractions of the target window (origin top left; outside 0..1 when the
// pointer was outside the window). Buttons: 0 left, 1 right.
inline constexpr uint8_t kRecordedLeft = 0;
inline constexpr uint8_t kRecordedRight = 1;

namespace recorded {
// The pointer position, and the raw pointer deltas (screen points) summed
// since the previous Move.
struct Move {
    uint64_t t = 0;
    double x = 0, y = 0;
    double dx = 0, dy = 0;
    bool operator==(const Move&) const = default;
};
struct Press {
    uint8_t button = kRecordedLeft;
    uint64_t t = 0;
    double x = 0, y = 0;
    bool operator==(const Press&) const = default;
};
struct Release {
    uint8_t button = kRecordedLeft;
    uint64_t t = 0;
    double x = 0, y = 0;
    bool operator==(const Release&) const = default;
};
// `name` is a key-table name.
struct KeyDown {
    uint64_t t = 0;
    std::string name;
    bool operator==(const KeyDown&) const = default;
};
struct KeyUp {
    uint64_t t = 0;
    std::string name;
    bool operator==(const KeyUp&) const = default;
};
// The wheel turned by `dy` lines.
struct Scroll {
    int32_t dy = 0;
    uint64_t t = 0;
    bool operator==(const Scroll&) const = default;
};
// A right-button drag ended: stands in for its Release, with the raw deltas
// (screen points) summed over the drag.
struct Look {
    uint8_t button = kRecordedRight;
    uint64_t t = 0;
    double dx = 0, dy = 0;
    bool operator==(const Look&) const = default;
};
}  // namespace recorded

inline constexpr std::array<const char*, 7> kRecordedKinds = {
    "Move", "Press", "Release", "KeyDown", "KeyUp", "Scroll", "Look"};

struct RecordedItem {
    using Kind = std::variant<recorded::Move, recorded::Press, recorded::Release,
                              recorded::KeyDown, recorded::KeyUp, recorded::Scroll,
                              recorded::Look>;
    Kind v;
    RecordedItem() = default;
    template <class T>
    RecordedItem(T kind) : v(std::move(kind)) {}  // NOLINT(google-explicit-constructor)
    bool operator==(const RecordedItem&) const = default;
};

// A text that appeared on screen while recording: trimmed, `t` on the items'
// clock, `rect` the text's box as window fractions, slightly enlarged.
struct TextCapture {
    std::string text;
    uint64_t t = 0;
    Rect rect;
    bool operator==(const TextCapture&) const = default;
};

// ---- Levels and results --------------------------------------------------
enum class CleanupLevel : uint8_t { exact = 0, tidy = 1, smart = 2 };
inline constexpr std::array<const char*, 3> kCleanupLevelNames = {"exact", "tidy", "smart"};

// The level named exactly as in kCleanupLevelNames; otherwise the reader's
// unknown-variant sentence listing the three names.
std::expected<CleanupLevel, std::string> cleanup_level_from_str(std::string_view name);

// The wait step at `index` of the cleaned steps lasted `ms`, and `text` was
// seen in `rect` around the moment the user acted again after that pause.
struct Hint {
    std::size_t index = 0;
    uint64_t ms = 0;
    std::string text;
    Rect rect;
    bool operator==(const Hint&) const = default;
};

struct CleanedRecording {
    std::vector<Step> steps;
    std::vector<Hint> hints;
    bool operator==(const CleanedRecording&) const = default;
};

// The whole pass. Never fails: input that makes no sense in context (a release
// without a press, a key up without a key down) is skipped.
CleanedRecording clean_recording(std::span<const RecordedItem> items,
                                 std::span<const TextCapture> texts, CleanupLevel level);

// The reply of the `cleaned` command: {"steps": [...], "hints": [{"index",
// "ms", "text", "rect": {"x", "y", "w", "h"}}, ...]}, steps written as recipe
// steps are. cleaned_reply_json gives its compact text.
json::Value cleaned_reply(const CleanedRecording& cleaned);
std::string cleaned_reply_json(const CleanedRecording& cleaned);

// ---- The pieces of the pass ----------------------------------------------
// Consecutive pointer moves, each at most 300 ms after the one before.
struct MoveRun {
    uint64_t t_start = 0, t_last = 0;
    double x_start = 0, y_start = 0;
    double x_last = 0, y_last = 0;
    double sum_dx = 0, sum_dy = 0;
};

// The glide a move run becomes at this level, if any.
std::optional<Step> move_run_to_glide(const MoveRun& run, CleanupLevel level);

// One entry of the timeline: a finished step, or a key held from t0 to t1.
struct TimelineEntry {
    std::variant<Step, std::string> what;
    uint64_t t0 = 0, t1 = 0;
};

// The step an entry becomes on its own.
Step recorded_item_to_step(const TimelineEntry& entry, CleanupLevel level);

// Merging of neighbouring like steps. `map[i]` is the index in `steps` of the
// step that input step i became part of.
struct MergedSteps {
    std::vector<Step> steps;
    std::vector<std::size_t> map;
};
MergedSteps merge_like_steps(std::vector<Step> steps);

// A pause wait (its index before merging) and the text seen when it ended.
struct PendingHint {
    std::size_t index = 0;
    TextCapture capture;
};

// The hint for a noted pause, when the step it maps to is still a wait.
std::optional<Hint> next_hint(const PendingHint& pending, std::span<const std::size_t> map,
                              std::span<const Step> steps);

}  // namespace vornik
