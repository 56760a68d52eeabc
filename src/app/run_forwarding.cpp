#include "app/run_forwarding.h"

#include <fmt/format.h>

#include "core/overload.h"

namespace vornik::app {

std::string pause_message(const run_status::Paused& paused, std::string_view target) {
    if (paused.waiting) {
        switch (*paused.waiting) {
            case PauseReason::focus: return fmt::format("Resuming once {} is in front.", target);
            case PauseReason::hands: return "Take your hands off to resume.";
            case PauseReason::manual:
            case PauseReason::window_changed:
            case PauseReason::stalled: return "Resuming shortly.";
        }
    }
    if (paused.resuming) return "Resuming in 3 s. Keep your hands off.";
    switch (paused.reason) {
        case PauseReason::manual: return "Paused by you.";
        case PauseReason::focus: return fmt::format("{} lost focus. All keys released.", target);
        case PauseReason::hands: return "You touched the mouse or keyboard. All keys released.";
        case PauseReason::window_changed: return fmt::format("The {} window moved. All keys released.", target);
        case PauseReason::stalled: return "Nothing changed on screen for a long time.";
    }
    return "Paused by you.";
}

void forward_run_event(const RunSinkContext& ctx, const RunEvent& event) {
    App& app = *ctx.app;
    if (const auto* state = std::get_if<run_event::State>(&event)) {
        std::visit(Overload{
                       [&](const run_status::Running&) { set_phase(app, Phase::running, ctx.running_message, false); },
                       [&](const run_status::Paused& p) {
                           set_phase(app, Phase::paused, pause_message(p, ctx.target), is_automatic(p.reason));
                       },
                       [](const run_status::Stopped&) {},
                   },
                   state->status);
    }
    auto payload = json::parse(run_event_json(event));
    if (payload) (void)app.shell.emit("run", *payload);
}

}  // namespace vornik::app
