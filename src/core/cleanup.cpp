#include "core/cleanup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <utility>

#include "core/json_de.h"
#include "core/overload.h"
#include "core/recipe_json.h"
#include "core/time.h"

namespace vornik {
namespace {

// ---- What each level does ------------------------------------------------
struct LevelRules {
    int64_t shortest_pause_ms;    // a gap this long becomes a wait
    uint64_t pause_unit_ms;       // pause waits are rounded to this (half up)
    bool wait_before_first;       // a gap before the first step becomes a wait
    int64_t overlap_slack_ms;     // entries this close to a group's end join it
    int64_t shortest_group_wait;  // smaller gaps inside a group are dropped
    uint64_t group_unit_ms;       // in-group waits are rounded to this
    bool game_keys;               // space, w/a/s/d, e and digits become game steps
    bool taps_as_one_step;        // a short key tapped inside a held key stays one step
    bool merge;                   // neighbouring like steps are merged
};

constexpr LevelRules kExactRules{50, 1, true, 0, 1, 1, false, false, false};
constexpr LevelRules kTidyRules{700, 100, false, 60, 20, 10, true, true, false};
constexpr LevelRules kSmartRules{700, 100, false, 60, 20, 10, true, true, true};

constexpr const LevelRules& rules_for(CleanupLevel level) {
    switch (level) {
        case CleanupLevel::exact: return kExactRules;
        case CleanupLevel::tidy: return kTidyRules;
        case CleanupLevel::smart: return kSmartRules;
    }
    return kExactRules;
}

constexpr int64_t kMoveRunGapMs = 300;       // moves further apart start a new run
constexpr double kClickSlop = 0.012;         // press-to-release travel that still clicks
constexpr int64_t kShortestDragMs = 401;     // a moving left press shorter than this clicks
constexpr double kWindowWidthPoints = 1280;  // assumed window width for pointer looks
constexpr double kPointsPerDegree = 4.7;     // raw pointer points per degree turned
constexpr double kSmallestCross = 1;         // smaller cross turns are left out
constexpr int64_t kInnerTapUnderMs = 251;    // a key tapped inside another for less than this
constexpr double kExactGlidePoints = 4;      // raw travel that makes a glide at exact
constexpr double kTidyGlidePoints = 30;      // the same at tidy and smart...
constexpr double kStillPointer = 0.01;       // ...while the pointer moved less than this
constexpr uint64_t kShortestGlideMs = 16;
constexpr int64_t kHintReachMs = 800;        // a text this close to the action gives a hint
constexpr uint64_t kWalkUnitMs = 100;
constexpr double kSamePointForClicks = 0.01;
constexpr uint64_t kLookMsWhenUnset = 120;   // what a look without `ms` counts when merged

// ---- Time arithmetic -----------------------------------------------------
// a - b as a signed number of ms. Gaps can be negative (overlaps, the slack,
// expected durations running past the next event), so they are never computed
// as wrapping unsigned differences.
int64_t ms_between(uint64_t a, uint64_t b) {
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (a >= b) return static_cast<int64_t>(std::min(a - b, kMax));
    return -static_cast<int64_t>(std::min(b - a, kMax));
}

// A duration from a signed difference: nothing when negative.
uint64_t duration_ms(int64_t d) { return d > 0 ? static_cast<uint64_t>(d) : 0; }

// v rounded to the nearest multiple of unit, halves up.
uint64_t round_half_up(uint64_t v, uint64_t unit) {
    const uint64_t down = v / unit * unit;
    return v % unit * 2 >= unit ? sat_add(down, unit) : down;
}

// Rounded to one decimal place, halves away from zero.
double round_tenth(double v) { return std::round(v * 10) / 10; }

// ---- Steps ---------------------------------------------------------------
Button button_of(uint8_t recorded) { return recorded == kRecordedLeft ? Button::left : Button::right; }

// The direction of the larger of the two amounts; a tie turns sideways.
LookDir look_dir(double horizontal, double vertical) {
    if (std::abs(horizontal) >= std::abs(vertical)) {
        return horizontal >= 0 ? LookDir::right : LookDir::left;
    }
    return vertical < 0 ? LookDir::up : LookDir::down;
}

Step click_at(double x, double y, Button button) {
    return step::Click{target::At{x, y}, button, 1};
}

// How long a step takes when it runs, for placing the waits between steps that
// were recorded overlapping.
uint64_t expected_duration(const Step& s) {
    return std::visit(
        Overload{
            [](const step::Click& c) { return sat_add(sat_mul(c.count, 80), 50); },
            [](const step::Drag& d) { return d.ms; },
            [](const step::Key& k) { return k.hold_ms; },
            [](const step::Walk& w) { return w.ms; },
            [](const step::Jump&) -> uint64_t { return 80; },
            [](const step::Look& l) -> uint64_t { return l.ms ? sat_add(*l.ms, 150) : 270; },
            [](const step::Glide& g) { return g.ms; },
            [](const step::Tool&) -> uint64_t { return 60; },
            [](const step::Interact&) -> uint64_t { return 80; },
            [](const auto&) -> uint64_t { return 0; },
        },
        s.v);
}

// ---- Timeline pass ---------------------------------------------------------
struct PendingPress {
    uint8_t button = kRecordedLeft;
    uint64_t t = 0;
    double x = 0, y = 0;
};

class TimelineBuilder {
public:
    explicit TimelineBuilder(CleanupLevel level) : level_(level) {}

    void add(const RecordedItem& item) {
        std::visit([this](const auto& i) { on(i); }, item.v);
    }

    // The timeline, sorted by start; key presses after the other entries so
    // that equal starts keep that order.
    std::vector<TimelineEntry> finish() {
        close_run();
        for (auto& kp : key_presses_) entries_.push_back(std::move(kp));
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const TimelineEntry& a, const TimelineEntry& b) { return a.t0 < b.t0; });
        return std::move(entries_);
    }

private:
    void on(const recorded::Move& m) {
        if (press_) return;
        if (run_ && ms_between(m.t, run_->t_last) <= kMoveRunGapMs) {
            run_->t_last = m.t;
            run_->x_last = m.x;
            run_->y_last = m.y;
            run_->sum_dx += m.dx;
            run_->sum_dy += m.dy;
            return;
        }
        close_run();
        run_ = MoveRun{m.t, m.t, m.x, m.y, m.x, m.y, m.dx, m.dy};
    }

    void on(const recorded::Press& p) {
        close_run();
        press_ = PendingPress{p.button, p.t, p.x, p.y};
    }

    void on(const recorded::Release& r) {
        if (!press_ || press_->button != r.button) {
            press_.reset();
            return;
        }
        const PendingPress p = *press_;
        press_.reset();
        const int64_t duration = ms_between(r.t, p.t);
        const double ddx = r.x - p.x;
        const double ddy = r.y - p.y;
        const bool moved = std::hypot(ddx, ddy) >= kClickSlop;
        Step s;
        if (!moved || (p.button == kRecordedLeft && duration < kShortestDragMs)) {
            s = click_at(r.x, r.y, button_of(p.button));
        } else if (p.button == kRecordedLeft) {
            s = step::Drag{target::At{p.x, p.y}, target::At{r.x, r.y}, Button::left,
                           duration_ms(duration)};
        } else {
            const double larger = std::max(std::abs(ddx), std::abs(ddy));
            s = step::Look{look_dir(ddx, ddy),
                           std::round(larger * kWindowWidthPoints / kPointsPerDegree),
                           duration_ms(duration), std::nullopt};
        }
        entries_.push_back({std::move(s), p.t, r.t});
    }

    void on(const recorded::Look& l) {
        if (!press_) return;
        const uint64_t t0 = press_->t;
        press_.reset();
        const bool sideways = std::abs(l.dx) >= std::abs(l.dy);
        const double main_delta = sideways ? l.dx : l.dy;
        const double other_delta = sideways ? l.dy : l.dx;
        std::optional<double> cross = round_tenth(other_delta / kPointsPerDegree);
        if (!(std::abs(*cross) >= kSmallestCross)) cross.reset();
        entries_.push_back({step::Look{look_dir(l.dx, l.dy),
                                       round_tenth(std::abs(main_delta) / kPointsPerDegree),
                                       duration_ms(ms_between(l.t, t0)), cross},
                            t0, l.t});
    }

    void on(const recorded::Scroll& s) { entries_.push_back({step::Scroll{s.dy}, s.t, s.t}); }

    void on(const recorded::KeyDown& k) { keys_down_.try_emplace(k.name, k.t); }

    void on(const recorded::KeyUp& k) {
        auto it = keys_down_.find(k.name);
        if (it == keys_down_.end()) return;
        key_presses_.push_back({it->first, it->second, k.t});
        keys_down_.erase(it);
    }

    void close_run() {
        if (!run_) return;
        if (auto glide = move_run_to_glide(*run_, level_)) {
            entries_.push_back({std::move(*glide), run_->t_start, run_->t_last});
        }
        run_.reset();
    }

    CleanupLevel level_;
    std::vector<TimelineEntry> entries_;
    std::vector<TimelineEntry> key_presses_;  // in key-up order
    std::optional<MoveRun> run_;
    std::optional<PendingPress> press_;
    std::map<std::string, uint64_t, std::less<>> keys_down_;  // name to t_down
};

// ---- Groups --------------------------------------------------------------
struct GroupEvent {
    uint64_t t = 0;
    uint8_t order = 1;  // 0 for a key release, which goes first at the same ms
    Step step;
};

bool is_key(const TimelineEntry& e) { return std::holds_alternative<std::string>(e.what); }

// Whether another key press of the group was down all the time key k was.
bool enclosed_by_other_key(std::span<const TimelineEntry> group, std::size_t k) {
    for (std::size_t i = 0; i < group.size(); ++i) {
        if (i == k || !is_key(group[i])) continue;
        if (group[i].t0 <= group[k].t0 && group[i].t1 >= group[k].t1) return true;
    }
    return false;
}

// Entries that overlap in time, laid out as steps with the waits between them.
void emit_group(std::span<const TimelineEntry> group, CleanupLevel level, std::vector<Step>& out) {
    const LevelRules& rules = rules_for(level);
    std::vector<GroupEvent> events;
    for (std::size_t k = 0; k < group.size(); ++k) {
        const TimelineEntry& e = group[k];
        if (const Step* s = std::get_if<Step>(&e.what)) {
            events.push_back({e.t0, 1, *s});
            continue;
        }
        const std::string& name = std::get<std::string>(e.what);
        if (rules.taps_as_one_step && ms_between(e.t1, e.t0) < kInnerTapUnderMs &&
            enclosed_by_other_key(group, k)) {
            events.push_back({e.t0, 1, recorded_item_to_step(e, level)});
        } else {
            events.push_back({e.t0, 1, step::Hold{name}});
            // A release goes before anything else at its ms, but never before its
            // own hold: a key that went up in the ms it went down would stay held.
            if (e.t1 > e.t0) {
                events.push_back({e.t1, 0, step::Release{name}});
            } else {
                events.push_back({e.t0, 1, step::Release{name}});
            }
        }
    }
    std::stable_sort(events.begin(), events.end(), [](const GroupEvent& a, const GroupEvent& b) {
        return a.t != b.t ? a.t < b.t : a.order < b.order;
    });
    uint64_t cursor = group.front().t0;
    for (GroupEvent& ev : events) {
        const int64_t ahead = ms_between(ev.t, cursor);
        if (ahead >= rules.shortest_group_wait) {
            out.push_back(step::Wait{round_half_up(duration_ms(ahead), rules.group_unit_ms)});
        }
        cursor = sat_add(std::max(cursor, ev.t), expected_duration(ev.step));
        out.push_back(std::move(ev.step));
    }
}

// The first capture (in capture order) seen within reach of the moment t.
const TextCapture* capture_near(std::span<const TextCapture> texts, uint64_t t) {
    for (const TextCapture& c : texts) {
        if (std::llabs(ms_between(c.t, t)) <= kHintReachMs) return &c;
    }
    return nullptr;
}

// ---- Merging ---------------------------------------------------------------
// Folds `next` into `kept` when they are like steps; false leaves both alone.
bool merge_into(Step& kept, const Step& next) {
    if (auto* a = std::get_if<step::Look>(&kept.v)) {
        const auto* b = std::get_if<step::Look>(&next.v);
        if (!b || a->dir != b->dir) return false;
        a->degrees += b->degrees;
        a->ms = sat_add(a->ms.value_or(kLookMsWhenUnset), b->ms.value_or(kLookMsWhenUnset));
        if (a->cross || b->cross) a->cross = a->cross.value_or(0) + b->cross.value_or(0);
        return true;
    }
    if (auto* a = std::get_if<step::Wait>(&kept.v)) {
        const auto* b = std::get_if<step::Wait>(&next.v);
        if (!b) return false;
        a->ms = sat_add(a->ms, b->ms);
        return true;
    }
    if (auto* a = std::get_if<step::Click>(&kept.v)) {
        const auto* b = std::get_if<step::Click>(&next.v);
        if (!b || b->count != 1 || a->button != b->button) return false;
        if (a->count == std::numeric_limits<uint32_t>::max()) return false;
        const auto* pa = std::get_if<target::At>(&a->target);
        const auto* pb = std::get_if<target::At>(&b->target);
        if (!pa || !pb || !(std::hypot(pa->x - pb->x, pa->y - pb->y) < kSamePointForClicks)) {
            return false;
        }
        a->count += 1;
        return true;
    }
    if (auto* a = std::get_if<step::Walk>(&kept.v)) {
        const auto* b = std::get_if<step::Walk>(&next.v);
        if (!b || a->dir != b->dir) return false;
        a->ms = sat_add(a->ms, b->ms);
        return true;
    }
    return false;
}

}  // namespace

std::expected<CleanupLevel, std::string> cleanup_level_from_str(std::string_view name) {
    for (std::size_t i = 0; i < kCleanupLevelNames.size(); ++i) {
        if (name == kCleanupLevelNames[i]) return static_cast<CleanupLevel>(i);
    }
    return std::unexpected(json::de::unknown_variant(name, kCleanupLevelNames).message);
}

std::optional<Step> move_run_to_glide(const MoveRun& run, CleanupLevel level) {
    const double travel_points = std::abs(run.sum_dx) + std::abs(run.sum_dy);
    const double travel = std::hypot(run.x_last - run.x_start, run.y_last - run.y_start);
    const bool glides = level == CleanupLevel::exact
                            ? travel_points >= kExactGlidePoints
                            : travel_points >= kTidyGlidePoints && travel < kStillPointer;
    if (!glides) return std::nullopt;
    const uint64_t ms = std::max(duration_ms(ms_between(run.t_last, run.t_start)), kShortestGlideMs);
    return step::Glide{run.sum_dx, run.sum_dy, ms};
}

Step recorded_item_to_step(const TimelineEntry& entry, CleanupLevel level) {
    if (const Step* s = std::get_if<Step>(&entry.what)) return *s;
    const std::string& name = std::get<std::string>(entry.what);
    const uint64_t held = duration_ms(ms_between(entry.t1, entry.t0));
    if (rules_for(level).game_keys) {
        if (name == "space") return step::Jump{};
        if (name == "e") return step::Interact{};
        static constexpr std::array<std::pair<std::string_view, WalkDir>, 4> kWalkKeys = {{
            {"w", WalkDir::forward}, {"s", WalkDir::back}, {"a", WalkDir::left}, {"d", WalkDir::right}}};
        for (const auto& [key, dir] : kWalkKeys) {
            if (name == key) return step::Walk{dir, round_half_up(held, kWalkUnitMs)};
        }
        if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') {
            return step::Tool{static_cast<uint8_t>(name[0] - '0')};
        }
    }
    return step::Key{name, std::max<uint64_t>(held, 1)};
}

MergedSteps merge_like_steps(std::vector<Step> steps) {
    MergedSteps merged;
    merged.map.reserve(steps.size());
    for (Step& s : steps) {
        if (merged.steps.empty() || !merge_into(merged.steps.back(), s)) {
            merged.steps.push_back(std::move(s));
        }
        merged.map.push_back(merged.steps.size() - 1);
    }
    return merged;
}

std::optional<Hint> next_hint(const PendingHint& pending, std::span<const std::size_t> map,
                              std::span<const Step> steps) {
    if (pending.index >= map.size()) return std::nullopt;
    const std::size_t index = map[pending.index];
    if (index >= steps.size()) return std::nullopt;
    const auto* wait = std::get_if<step::Wait>(&steps[index].v);
    if (!wait) return std::nullopt;
    return Hint{index, wait->ms, pending.capture.text, pending.capture.rect};
}

json::Value cleaned_reply(const CleanedRecording& cleaned) {
    json::Object reply;
    write_steps_entry(cleaned.steps, reply);
    json::Array hints;
    hints.reserve(cleaned.hints.size());
    for (const Hint& h : cleaned.hints) {
        json::Object hint;
        hint.push_back({"index", h.index});
        hint.push_back({"ms", h.ms});
        hint.push_back({"text", h.text});
        write_rect_entry(h.rect, hint);
        hints.emplace_back(std::move(hint));
    }
    reply.push_back({"hints", std::move(hints)});
    return reply;
}

std::string cleaned_reply_json(const CleanedRecording& cleaned) {
    return json::to_compact(cleaned_reply(cleaned));
}

CleanedRecording clean_recording(std::span<const RecordedItem> items,
                                 std::span<const TextCapture> texts, CleanupLevel level) {
    const LevelRules& rules = rules_for(level);
    TimelineBuilder builder(level);
    for (const RecordedItem& item : items) builder.add(item);
    const std::vector<TimelineEntry> timeline = builder.finish();

    std::vector<Step> steps;
    std::vector<PendingHint> pending;
    uint64_t previous_end = 0;
    for (std::size_t first = 0; first < timeline.size();) {
        uint64_t group_end = timeline[first].t1;
        std::size_t next = first + 1;
        while (next < timeline.size() &&
               ms_between(group_end, timeline[next].t0) > rules.overlap_slack_ms) {
            group_end = std::max(group_end, timeline[next].t1);
            ++next;
        }

        const int64_t gap = ms_between(timeline[first].t0, previous_end);
        if (gap > 0 && gap >= rules.shortest_pause_ms && (rules.wait_before_first || !steps.empty())) {
            if (const TextCapture* seen = capture_near(texts, timeline[first].t0)) {
                pending.push_back({steps.size(), *seen});
            }
            steps.push_back(step::Wait{round_half_up(duration_ms(gap), rules.pause_unit_ms)});
        }
        previous_end = std::max(previous_end, group_end);

        const auto group = std::span(timeline).subspan(first, next - first);
        if (group.size() == 1) {
            steps.push_back(recorded_item_to_step(group.front(), level));
        } else {
            emit_group(group, level, steps);
        }
        first = next;
    }

    MergedSteps merged;
    if (rules.merge) {
        merged = merge_like_steps(std::move(steps));
    } else {
        merged.steps = std::move(steps);
        merged.map.resize(merged.steps.size());
        for (std::size_t i = 0; i < merged.map.size(); ++i) merged.map[i] = i;
    }

    CleanedRecording out;
    out.steps = std::move(merged.steps);
    for (const PendingHint& p : pending) {
        if (auto hint = next_hint(p, merged.map, out.steps)) out.hints.push_back(std::move(*hint));
    }
    return out;
}

}  // namespace vornik
