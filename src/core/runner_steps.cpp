// Executing one step: the input steps with their timings, and the steps that wait, read the
// screen, branch, keep variables, loop, notify and stop. Jumps are not made here: a step
// gives a flow and the caller finds the label.
#include "core/runner_steps.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/conditions.h"
#include "core/overload.h"
#include "core/text.h"

namespace vornik {
namespace {

// Anything but Continue from a check, a wait or an input ends the step with that outcome.
#define VORNIK_TRY_STEP(expr)                                      \
    do {                                                           \
        StepOutcome vornik_outcome_ = (expr);                      \
        if (!is_continue(vornik_outcome_)) return vornik_outcome_; \
    } while (0)

constexpr Duration kPointerSettle = from_ms(50);  // after moving before the first press
constexpr Duration kClickHold = from_ms(40);      // button down, and the gap after it comes up
constexpr uint64_t kFrameMs = 16;                 // one pointer move per display frame
constexpr Duration kFrame = from_ms(kFrameMs);
constexpr uint64_t kMaxGlideMoves = 600;
constexpr uint64_t kMinLookMoves = 12;
constexpr uint64_t kMaxLookMoves = 600;
constexpr uint64_t kDefaultLookMs = 120;
constexpr double kPointsPerDegree = 4.7;
constexpr Duration kLookSettle = from_ms(50);  // around pressing and releasing the right button
constexpr Duration kJumpTap = from_ms(80);
constexpr Duration kInteractTap = from_ms(80);
constexpr Duration kToolTap = from_ms(60);
constexpr Duration kSubmitTap = from_ms(40);
constexpr uint64_t kTextPollMs = 500;  // click_text looks again this often
constexpr uint64_t kMinPollMs = 50;    // wait_until never polls faster
constexpr float kMinReadConfidence = 0.5F;
constexpr double kWholeNumberLimit = 1e15;  // below it an entered whole number has no decimals
constexpr uint8_t kLeft = 0;
constexpr uint8_t kRight = 1;

uint8_t button_code(Button b) { return b == Button::left ? kLeft : kRight; }

uint32_t raise_count(Runner& r, size_t index) {
    uint32_t& c = r.counts[index];
    if (c < std::numeric_limits<uint32_t>::max()) ++c;
    return c;
}

// `total_ms` spread over `moves` equal slices, to the microsecond, without overflowing
// for any recipe value.
Duration slice_of(uint64_t total_ms, uint64_t moves) {
    return sat_add(from_ms(total_ms / moves), from_ms(total_ms % moves) / moves);
}

StepOutcome run_click(Runner& r, size_t i, const step::Click& s) {
    auto p = resolve_target(r, s.target);
    if (!p) return stop_recipe(fmt::format("Step {}: nothing to click", i + 1));
    return click_at(r, *p, button_code(s.button), s.count);
}

StepOutcome run_click_text(Runner& r, size_t i, const step::ClickText& s) {
    for (;;) {  // one attempt per pass
        const Region* box = find_box(r.recipe, s.region);
        if (!box) return stop_recipe(fmt::format("No box {}", s.region));
        uint64_t remaining = s.timeout_ms;
        for (;;) {
            VORNIK_TRY_STEP(check_between_steps(r));
            auto found = locate_text_in_box(r, box->rect(), s.text);
            if (found && *found) {
                r.counts.erase(i);
                log_line(r, fmt::format("Clicked “{}”", s.text), Tone::normal);
                return click_at(r, **found, button_code(s.button), s.count);
            }
            if (remaining == 0) break;
            uint64_t w = std::min(remaining, kTextPollMs);
            VORNIK_TRY_STEP(wait_for(r, from_ms(w)));
            remaining -= w;
        }
        if (auto out = handle_failure(r, fmt::format("Couldn’t find “{}”", s.text), s.on_fail, i)) {
            return *out;
        }
    }
}

StepOutcome run_drag(Runner& r, size_t i, const step::Drag& s) {
    auto a = resolve_target(r, s.from);
    auto b = resolve_target(r, s.to);
    if (!a || !b) return stop_recipe(fmt::format("Step {}: nothing to drag", i + 1));
    const uint8_t button = button_code(s.button);
    VORNIK_TRY_STEP(send_input(r, input::MoveTo{a->x, a->y}));
    VORNIK_TRY_STEP(press_button(r, button));
    const uint64_t moves = std::max<uint64_t>(s.ms / kFrameMs, 1);
    const auto m = static_cast<double>(moves);
    for (uint64_t k = 1; k <= moves; ++k) {
        const auto f = static_cast<double>(k);
        VORNIK_TRY_STEP(send_input(
            r, input::MoveTo{a->x + (b->x - a->x) * f / m, a->y + (b->y - a->y) * f / m}));
        // The button is down: the first frame counts from the press, the others chain on.
        VORNIK_TRY_STEP(k == 1 ? hold_for(r, kFrame) : wait_for(r, kFrame));
    }
    return release_button(r, button);
}

StepOutcome run_enter(Runner& r, const step::Enter& s) {
    double v = 0;
    if (auto it = r.vars.find(s.name); it != r.vars.end()) {
        v = it->second;
    } else {
        log_line(r, fmt::format("Nothing saved as {} yet, so it entered 0", s.name), Tone::warn);
    }
    const std::string text = entered_text(v);
    if (s.key_ms == 0) {
        VORNIK_TRY_STEP(send_input(r, input::Type{text}));
    } else {
        for (size_t c = 0; c < text.size(); ++c) {  // the text is ASCII: one byte, one character
            if (c > 0) VORNIK_TRY_STEP(wait_for(r, from_ms(s.key_ms)));
            VORNIK_TRY_STEP(send_input(r, input::Type{text.substr(c, 1)}));
        }
    }
    if (s.submit) return tap_key(r, "return", kSubmitTap);
    return continue_next();
}

// One character at a time, each through the checks, so that a long text gives way to a
// Stop or a pause at once instead of after the whole of it.
StepOutcome run_type(Runner& r, const std::string& text) {
    if (text.empty()) return send_input(r, input::Type{});
    for (size_t start = 0; start < text.size();) {
        size_t end = start + 1;
        // A character is its lead byte and the continuation bytes after it.
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        VORNIK_TRY_STEP(send_input(r, input::Type{text.substr(start, end - start)}));
        start = end;
    }
    return continue_next();
}

const char* walk_key(WalkDir dir) {
    switch (dir) {
        case WalkDir::forward: return "w";
        case WalkDir::back: return "s";
        case WalkDir::left: return "a";
        case WalkDir::right: return "d";
    }
    return "w";
}

StepOutcome run_tool(Runner& r, const step::Tool& s) {
    std::array<char, 4> digits{};
    auto end = std::to_chars(digits.data(), digits.data() + digits.size(), unsigned{s.slot}).ptr;
    return tap_key(r, std::string(digits.data(), end), kToolTap);
}

StepOutcome run_look(Runner& r, const step::Look& s) {
    const uint64_t length = s.ms ? std::max<uint64_t>(*s.ms, 1) : kDefaultLookMs;
    const uint64_t moves = std::clamp(length / kFrameMs, kMinLookMoves, kMaxLookMoves);
    const Duration slice = slice_of(length, moves);
    const auto m = static_cast<double>(moves);
    double along = s.degrees * kPointsPerDegree / m;
    const double across = s.cross.value_or(0.0) * kPointsPerDegree / m;
    if (s.dir == LookDir::left || s.dir == LookDir::up) along = -along;
    const bool sideways = s.dir == LookDir::left || s.dir == LookDir::right;
    const input::MoveBy step = sideways ? input::MoveBy{along, across} : input::MoveBy{across, along};

    VORNIK_TRY_STEP(send_input(r, input::MoveTo{0.5, 0.5}));
    VORNIK_TRY_STEP(wait_for(r, kLookSettle));
    VORNIK_TRY_STEP(press_button(r, kRight));
    VORNIK_TRY_STEP(hold_for(r, kLookSettle));
    for (uint64_t k = 0; k < moves; ++k) {
        VORNIK_TRY_STEP(send_input(r, step));
        VORNIK_TRY_STEP(wait_for(r, slice));
    }
    VORNIK_TRY_STEP(wait_for(r, kLookSettle));
    return release_button(r, kRight);
}

StepOutcome run_glide(Runner& r, const step::Glide& s) {
    const uint64_t moves = s.ms >= kFrameMs ? std::min(s.ms / kFrameMs, kMaxGlideMoves) : 1;
    const Duration slice = slice_of(s.ms, moves);
    const auto m = static_cast<double>(moves);
    const input::MoveBy step{s.dx / m, s.dy / m};
    for (uint64_t k = 0; k < moves; ++k) {
        VORNIK_TRY_STEP(send_input(r, step));
        VORNIK_TRY_STEP(wait_for(r, slice));
    }
    return continue_next();
}

StepOutcome run_wait_until(Runner& r, size_t i, const step::WaitUntil& s) {
    const uint64_t every = std::max(s.every_ms, kMinPollMs);
    uint64_t remaining = s.timeout_ms;
    for (;;) {
        VORNIK_TRY_STEP(check_between_steps(r));
        if (eval_cond(r, s.cond) == true) {
            r.counts.erase(i);
            return continue_next();
        }
        if (remaining == 0) {
            if (auto out = handle_failure(r, "Timed out", s.on_fail, i)) return *out;
            remaining = s.timeout_ms;
            continue;
        }
        uint64_t w = std::min(every, remaining);
        VORNIK_TRY_STEP(wait_for(r, from_ms(w)));
        remaining -= w;
    }
}

// The number a box shows, when every word of it was read with enough confidence.
std::optional<double> read_number(Runner& r, std::string_view region) {
    const Region* box = find_box(r.recipe, region);
    if (!box) return std::nullopt;
    auto items = read_box_text(r, box->rect());
    if (!items || items->empty()) return std::nullopt;
    for (const TextItem& item : *items) {
        if (item.confidence < kMinReadConfidence) return std::nullopt;
    }
    return parse_number_in_text(join_words(*items));
}

StepOutcome run_read(Runner& r, size_t i, const step::Read& s) {
    for (;;) {
        VORNIK_TRY_STEP(check_between_steps(r));
        if (auto n = read_number(r, s.region)) {
            r.counts.erase(i);
            r.vars[s.into] = *n;
            emit(r, run_event::Var{s.into, *n});
            return continue_next();
        }
        if (auto out = handle_failure(r, "Couldn’t read that box", s.on_fail, i)) return *out;
    }
}

StepOutcome run_if(Runner& r, size_t i, const step::If& s) {
    for (;;) {
        VORNIK_TRY_STEP(check_between_steps(r));
        // A success leaves the failure count alone: failures add up across executions.
        if (auto holds = eval_cond(r, s.cond)) {
            return outcome::Continue{clone_flow(*holds ? s.then : s.otherwise)};
        }
        if (auto out = handle_failure(r, "Couldn’t check that", s.on_fail, i)) return *out;
    }
}

StepOutcome run_switch(Runner& r, const step::Switch& s) {
    VORNIK_TRY_STEP(check_between_steps(r));
    const std::string text = lowercase_full(box_text(r, s.region).value_or(""));
    if (const Case* c = find_case(s.cases, text)) return outcome::Continue{clone_flow(c->then)};
    return outcome::Continue{clone_flow(s.otherwise)};
}

StepOutcome run_repeat(Runner& r, size_t i, const step::Repeat& s) {
    VORNIK_TRY_STEP(check_between_steps(r));
    bool jump = true;
    if (s.times) {
        if (raise_count(r, i) >= *s.times) {
            r.counts.erase(i);
            jump = false;
        }
    }
    r.loops = sat_add(r.loops, 1);
    emit(r, run_event::Loop{r.loops});
    if (r.recipe.limits.max_loops && r.loops >= *r.recipe.limits.max_loops) {
        return stop_with(stop_reason::LoopLimit{});
    }
    if (jump) return outcome::Continue{flow::Goto{s.label}};
    return continue_next();
}

StepOutcome set_variable(Runner& r, const std::string& name, double value) {
    r.vars[name] = value;
    emit(r, run_event::Var{name, value});
    return continue_next();
}

}  // namespace

std::optional<Point> resolve_target(Runner& r, const Target& target) {
    return std::visit(
        Overload{
            [](const target::At& t) -> std::optional<Point> { return Point{t.x, t.y}; },
            [&](const target::Region& t) -> std::optional<Point> {
                const Region* box = find_box(r.recipe, t.name);
                if (!box) return std::nullopt;
                return Point{box->x + box->w * 0.5, box->y + box->h * 0.5};
            },
            [&](const target::Text& t) -> std::optional<Point> {
                const Region* box = find_box(r.recipe, t.region);
                if (!box) return std::nullopt;
                auto items = read_box_text(r, box->rect());
                if (!items) return std::nullopt;
                const std::string want = lowercase_full(t.text);
                for (const TextItem& item : *items) {
                    if (lowercase_full(item.text).find(want) != std::string::npos) {
                        return Point{box->x + box->w * (item.x + item.w * 0.5),
                                     box->y + box->h * (item.y + item.h * 0.5)};
                    }
                }
                return std::nullopt;
            }},
        target);
}

StepOutcome click_at(Runner& r, Point p, uint8_t button, uint32_t count) {
    VORNIK_TRY_STEP(send_input(r, input::MoveTo{p.x, p.y}));
    VORNIK_TRY_STEP(wait_for(r, kPointerSettle));
    for (uint32_t c = 0; c < count; ++c) {
        VORNIK_TRY_STEP(press_button(r, button));
        VORNIK_TRY_STEP(hold_for(r, kClickHold));
        VORNIK_TRY_STEP(release_button(r, button));
        VORNIK_TRY_STEP(wait_for(r, kClickHold));
    }
    return continue_next();
}

std::optional<StepOutcome> handle_failure(Runner& r, const std::string& text, const Fail& on_fail,
                                          size_t index) {
    const uint32_t k = raise_count(r, index);
    if (k <= on_fail.retries) {
        log_line(r, fmt::format("{}, retry {}", text, k), Tone::warn);
        return std::nullopt;
    }
    r.counts.erase(index);
    log_line(r, text, Tone::bad);
    return outcome::Continue{clone_flow(on_fail.then)};
}

std::string entered_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Room for the longest fixed form: 309 digits, a sign, a point and six decimals.
    std::array<char, 400> buf{};
    char* const first = buf.data();
    char* const last = buf.data() + buf.size();
    if (std::fabs(value) < kWholeNumberLimit && std::trunc(value) == value) {
        // -0 converts to the integer 0, so it is typed without a sign.
        return {first, std::to_chars(first, last, static_cast<int64_t>(value)).ptr};
    }
    std::string text(first, std::to_chars(first, last, value, std::chars_format::fixed, 6).ptr);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

const Case* find_case(const std::vector<Case>& cases, std::string_view lowered_text) {
    for (const Case& c : cases) {
        if (lowered_text.find(lowercase_full(c.contains)) != std::string_view::npos) return &c;
    }
    return nullptr;
}

StepOutcome execute_step(Runner& r, size_t index) {
    const Step& step = r.recipe.steps[index];
    const size_t i = index;
    return std::visit(
        Overload{
            [&](const step::Label&) { return check_between_steps(r); },
            [&](const step::Click& s) { return run_click(r, i, s); },
            [&](const step::ClickText& s) { return run_click_text(r, i, s); },
            [&](const step::Drag& s) { return run_drag(r, i, s); },
            [&](const step::Key& s) { return tap_key(r, s.key, from_ms(s.hold_ms)); },
            [&](const step::Hold& s) { return hold_key(r, s.key); },
            [&](const step::Release& s) { return release_key(r, s.key); },
            [&](const step::Type& s) { return run_type(r, s.text); },
            [&](const step::Enter& s) { return run_enter(r, s); },
            [&](const step::Scroll& s) { return send_input(r, input::Scroll{s.dy}); },
            [&](const step::Walk& s) { return tap_key(r, walk_key(s.dir), from_ms(s.ms)); },
            [&](const step::Jump&) { return tap_key(r, "space", kJumpTap); },
            [&](const step::Look& s) { return run_look(r, s); },
            [&](const step::Glide& s) { return run_glide(r, s); },
            [&](const step::Tool& s) { return run_tool(r, s); },
            [&](const step::Interact&) { return tap_key(r, "e", kInteractTap); },
            [&](const step::Wait& s) { return wait_for(r, from_ms(s.ms)); },
            [&](const step::WaitUntil& s) { return run_wait_until(r, i, s); },
            [&](const step::Read& s) { return run_read(r, i, s); },
            [&](const step::If& s) { return run_if(r, i, s); },
            [&](const step::Switch& s) { return run_switch(r, s); },
            [&](const step::SetVar& s) { return set_variable(r, s.name, s.value); },
            [&](const step::AddVar& s) {
                auto it = r.vars.find(s.name);
                return set_variable(r, s.name, (it == r.vars.end() ? 0.0 : it->second) + s.value);
            },
            [&](const step::Goto& s) -> StepOutcome {
                return outcome::Continue{flow::Goto{s.label}};
            },
            [&](const step::Repeat& s) { return run_repeat(r, i, s); },
            [&](const step::Notify& s) {
                r.h().notify_in_background(s.message);
                emit(r, run_event::Notice{s.message});
                log_line(r, fmt::format("Notified: {}", s.message), Tone::normal);
                return continue_next();
            },
            [&](const step::Stop& s) -> StepOutcome {
                return outcome::Continue{flow::Stop{s.message}};
            }},
        step.v);
}

}  // namespace vornik

#undef VORNIK_TRY_STEP
