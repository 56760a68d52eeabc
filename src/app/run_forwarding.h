// The run's event sink on the application's side: phase changes for running and paused, and
// every event to the pages as "run".
#pragma once

#include <optional>
#include <string>

#include "app/app.h"
#include "core/run_records.h"

namespace vornik::app {

struct RunSinkContext {
    App* app = nullptr;
    std::string target;                          // fills {} in the pause texts
    std::optional<std::string> running_message;  // "Watching {}" for a watch run
};

// The message of a paused state.
std::string pause_message(const run_status::Paused& paused, std::string_view target);

void forward_run_event(const RunSinkContext& ctx, const RunEvent& event);

}  // namespace vornik::app
