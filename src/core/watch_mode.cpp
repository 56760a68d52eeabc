#include "core/watch_mode.h"

#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/text.h"

namespace vornik {
namespace {

// Watchers are checked inside this wait about every wait slice.
constexpr Duration kWatchSlice = from_ms(100);

// How a section ended: back to watching, a watcher's flow to act on, or the end of the run.
struct BackToWatching {};
using SectionEnd = std::variant<BackToWatching, Flow, StopReason>;

// Plays the steps from the label at `start` up to the next label step or the end of the
// recipe. A jump ends the section rather than being followed.
SectionEnd run_section(Runner& r, size_t start) {
    const size_t n = r.recipe.steps.size();
    for (size_t k = start;; ++k) {
        if (k >= n || (k > start && std::holds_alternative<step::Label>(r.recipe.steps[k].v))) {
            release_held_inputs(r);
            return BackToWatching{};
        }
        yield_if_busy(r);
        emit(r, run_event::Step{k});
        StepOutcome o = execute_step(r, k);
        if (auto* s = std::get_if<outcome::Stop>(&o)) {
            release_held_inputs(r);
            return std::move(s->reason);
        }
        if (auto* w = std::get_if<outcome::WatcherFired>(&o)) {
            release_held_inputs(r);
            return std::move(w->flow);
        }
        Flow& next = std::get<outcome::Continue>(o).flow;
        if (auto* stop = std::get_if<flow::Stop>(&next)) {
            release_held_inputs(r);
            return StopReason{stop_reason::Recipe{std::move(stop->message)}};
        }
        if (std::holds_alternative<flow::Goto>(next)) {
            release_held_inputs(r);
            return BackToWatching{};
        }
    }
}

}  // namespace

std::optional<std::string> watch_problem(const Recipe& recipe, std::string_view box) {
    const Region* region = find_box(recipe, box);
    if (!region) return fmt::format("There's no box called {}", box);
    if (!region->while_present) {
        return fmt::format("{} isn't set to keep watching while you play", box);
    }
    for (const Watcher& w : recipe.watchers) {
        if (cond_looks_at_box(w.cond, box)) return std::nullopt;
    }
    return fmt::format("No watcher looks at {}", box);
}

StopReason run_watch(Runner& r) {
    log_line(r, fmt::format("Watching {} while you play", r.watch_box.value_or("")), Tone::normal);
    for (;;) {
        StepOutcome o = wait_for(r, kWatchSlice);
        if (auto* s = std::get_if<outcome::Stop>(&o)) return std::move(s->reason);
        auto* fired = std::get_if<outcome::WatcherFired>(&o);
        if (!fired) continue;
        release_held_inputs(r);
        Flow flow = std::move(fired->flow);
        // A watcher firing inside a section hands its flow straight back here.
        for (;;) {
            if (std::holds_alternative<flow::Next>(flow)) break;
            if (auto* stop = std::get_if<flow::Stop>(&flow)) {
                release_held_inputs(r);
                return stop_reason::Recipe{std::move(stop->message)};
            }
            const std::string& label = std::get<flow::Goto>(flow).label;
            auto start = find_label_index(r.recipe.steps, label);
            if (!start) {
                release_held_inputs(r);
                return stop_reason::Recipe{fmt::format("No label {}", label)};
            }
            SectionEnd end = run_section(r, *start);
            if (auto* reason = std::get_if<StopReason>(&end)) return std::move(*reason);
            if (std::holds_alternative<BackToWatching>(end)) break;
            flow = std::get<Flow>(std::move(end));
        }
    }
}

}  // namespace vornik
