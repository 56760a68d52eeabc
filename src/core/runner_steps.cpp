// Executing one step. Only the kinds the run loop's own tests need are here yet; the
// others stop the run with a sentence that says so.
#include <fmt/format.h>

#include "core/runner.h"

namespace vornik {
namespace {

template <class... Fs>
struct Overload : Fs... {
    using Fs::operator()...;
};

}  // namespace

StepOutcome execute_step(Runner& r, size_t index) {
    const Step& step = r.recipe.steps[index];
    return std::visit(
        Overload{
            [&](const step::Label&) { return check_between_steps(r); },
            [&](const step::Wait& s) { return wait_for(r, from_ms(s.ms)); },
            [&](const step::Key& s) { return tap_key(r, s.key, from_ms(s.hold_ms)); },
            [&](const step::Hold& s) { return hold_key(r, s.key); },
            [&](const step::Release& s) { return release_key(r, s.key); },
            [&](const step::SetVar& s) {
                r.vars[s.name] = s.value;
                emit(r, run_event::Var{s.name, s.value});
                return continue_next();
            },
            [&](const step::Goto& s) -> StepOutcome {
                return outcome::Continue{flow::Goto{s.label}};
            },
            [&](const step::Notify& s) {
                r.h().notify_in_background(s.message);
                emit(r, run_event::Notice{s.message});
                log_line(r, fmt::format("Notified: {}", s.message), Tone::normal);
                return continue_next();
            },
            [&](const step::Stop& s) -> StepOutcome {
                return outcome::Continue{flow::Stop{s.message}};
            },
            [&](const auto&) {
                return stop_recipe(
                    fmt::format("Step {}: {} steps cannot run yet", index + 1, step.kind_name()));
            }},
        step.v);
}

}  // namespace vornik
