// Short builders for recordings and steps, and a readable form of steps for
// failure messages, shared by the clean-up tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/cleanup.h"

namespace vornik::cleanup_test {

// ---- Recorded items --------------------------------------------------------
inline RecordedItem mv(uint64_t t, double x, double y, double dx, double dy) {
    return recorded::Move{t, x, y, dx, dy};
}
inline RecordedItem press(uint8_t b, uint64_t t, double x, double y) {
    return recorded::Press{b, t, x, y};
}
inline RecordedItem rel(uint8_t b, uint64_t t, double x, double y) {
    return recorded::Release{b, t, x, y};
}
inline RecordedItem down(uint64_t t, std::string name) { return recorded::KeyDown{t, std::move(name)}; }
inline RecordedItem up(uint64_t t, std::string name) { return recorded::KeyUp{t, std::move(name)}; }
inline RecordedItem wheel(int32_t dy, uint64_t t) { return recorded::Scroll{dy, t}; }
inline RecordedItem look_end(uint64_t t, double dx, double dy) {
    return recorded::Look{kRecordedRight, t, dx, dy};
}
inline constexpr uint8_t L = kRecordedLeft;
inline constexpr uint8_t R = kRecordedRight;

// A key held from t_down to t_up.
inline std::vector<RecordedItem> tap(std::string name, uint64_t t_down, uint64_t t_up) {
    return {down(t_down, name), up(t_up, name)};
}
// A left click without movement, pressed at t_down.
inline std::vector<RecordedItem> lclick(uint64_t t_down, uint64_t t_up, double x, double y) {
    return {press(L, t_down, x, y), rel(L, t_up, x, y)};
}
// Concatenates pieces of a recording.
inline std::vector<RecordedItem> seq(std::initializer_list<std::vector<RecordedItem>> parts) {
    std::vector<RecordedItem> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline TextCapture seen(std::string text, uint64_t t, Rect rect = {0.1, 0.2, 0.3, 0.05}) {
    return {std::move(text), t, rect};
}

// ---- Steps ---------------------------------------------------------------
inline Step click(double x, double y, Button b = Button::left, uint32_t count = 1) {
    return step::Click{target::At{x, y}, b, count};
}
inline Step drag(double x0, double y0, double x1, double y1, uint64_t ms) {
    return step::Drag{target::At{x0, y0}, target::At{x1, y1}, Button::left, ms};
}
inline Step key(std::string name, uint64_t hold_ms) { return step::Key{std::move(name), hold_ms}; }
inline Step hold(std::string name) { return step::Hold{std::move(name)}; }
inline Step let_go(std::string name) { return step::Release{std::move(name)}; }
inline Step scroll(int32_t dy) { return step::Scroll{dy}; }
inline Step walk(WalkDir dir, uint64_t ms) { return step::Walk{dir, ms}; }
inline Step jump() { return step::Jump{}; }
inline Step look(LookDir dir, double degrees, std::optional<uint64_t> ms,
                 std::optional<double> cross = std::nullopt) {
    return step::Look{dir, degrees, ms, cross};
}
inline Step glide(double dx, double dy, uint64_t ms) { return step::Glide{dx, dy, ms}; }
inline Step tool(uint8_t slot) { return step::Tool{slot}; }
inline Step interact() { return step::Interact{}; }
inline Step wait(uint64_t ms) { return step::Wait{ms}; }

inline std::string describe(const Target& t) {
    if (const auto* at = std::get_if<target::At>(&t)) return fmt::format("({},{})", at->x, at->y);
    return "(not a point)";
}

inline std::string opt(const auto& v) { return v ? fmt::format("{}", *v) : std::string("-"); }

inline std::string describe(const Step& s) {
    return std::string(s.kind_name()) + ": " + std::visit(
        [](const auto& k) -> std::string {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, step::Click>) {
                return fmt::format("click{} {} x{}", describe(k.target), kButtonNames[static_cast<int>(k.button)], k.count);
            } else if constexpr (std::is_same_v<K, step::Drag>) {
                return fmt::format("drag{}->{} {} {}ms", describe(k.from), describe(k.to),
                                   kButtonNames[static_cast<int>(k.button)], k.ms);
            } else if constexpr (std::is_same_v<K, step::Key>) {
                return fmt::format("key {} {}ms", k.key, k.hold_ms);
            } else if constexpr (std::is_same_v<K, step::Hold>) {
                return fmt::format("hold {}", k.key);
            } else if constexpr (std::is_same_v<K, step::Release>) {
                return fmt::format("release {}", k.key);
            } else if constexpr (std::is_same_v<K, step::Scroll>) {
                return fmt::format("scroll {}", k.dy);
            } else if constexpr (std::is_same_v<K, step::Walk>) {
                return fmt::format("walk {} {}ms", kWalkDirNames[static_cast<int>(k.dir)], k.ms);
            } else if constexpr (std::is_same_v<K, step::Look>) {
                return fmt::format("look {} {}deg ms={} cross={}", kLookDirNames[static_cast<int>(k.dir)],
                                   k.degrees, opt(k.ms), opt(k.cross));
            } else if constexpr (std::is_same_v<K, step::Glide>) {
                return fmt::format("glide {},{} {}ms", k.dx, k.dy, k.ms);
            } else if constexpr (std::is_same_v<K, step::Tool>) {
                return fmt::format("tool {}", k.slot);
            } else if constexpr (std::is_same_v<K, step::Wait>) {
                return fmt::format("wait {}", k.ms);
            } else {
                return "";
            }
        },
        s.v);
}

inline std::string describe(const std::vector<Step>& steps) {
    std::string out;
    for (std::size_t i = 0; i < steps.size(); ++i) out += fmt::format("\n  [{}] {}", i, describe(steps[i]));
    return out.empty() ? "\n  (none)" : out;
}

inline std::string describe(const std::vector<Hint>& hints) {
    std::string out;
    for (const Hint& h : hints) {
        out += fmt::format("\n  index {} ms {} “{}” ({},{},{},{})", h.index, h.ms, h.text, h.rect.x,
                           h.rect.y, h.rect.w, h.rect.h);
    }
    return out.empty() ? "\n  (none)" : out;
}

// ---- Tables ----------------------------------------------------------------
struct CleanupCase {
    std::string name;  // letters, digits and underscores: it names the test
    std::vector<RecordedItem> items;
    std::vector<TextCapture> texts;
    std::vector<Step> steps;
    std::vector<Hint> hints;
};

// Failure lines name the case, not its bytes.
inline void PrintTo(const CleanupCase& c, std::ostream* os) { *os << c.name; }

inline std::string case_name(const ::testing::TestParamInfo<CleanupCase>& info) {
    return info.param.name;
}

inline void expect_cleaned(const CleanupCase& c, CleanupLevel level) {
    const CleanedRecording got = clean_recording(c.items, c.texts, level);
    EXPECT_TRUE(got.steps == c.steps) << "steps:" << describe(got.steps)
                                      << "\nexpected:" << describe(c.steps);
    EXPECT_TRUE(got.hints == c.hints) << "hints:" << describe(got.hints)
                                      << "\nexpected:" << describe(c.hints);
}

}  // namespace vornik::cleanup_test
