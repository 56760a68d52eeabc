// Run control: the primary button, the countdown, starting a run with its control channel,
// stop, hold, run from a step, watch-while-you-play, and bringing the target to the front.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"

namespace vornik::app {

using Outcome = std::expected<void, std::string>;  // the failure is the user's sentence

inline constexpr const char* kPickRecipeFirst = "Pick a recipe first";
inline constexpr const char* kStopRunFirst = "Stop the run first";
inline constexpr std::chrono::milliseconds kCountdownTick{1000};
inline constexpr std::chrono::milliseconds kResumeActivateDelay{200};
inline constexpr std::chrono::milliseconds kFrontPoll{50};
inline constexpr int kFrontPolls = 40;
inline constexpr std::chrono::milliseconds kAfterActivate{500};

// "Open {} first" with the target's name.
std::string open_target_first(App& app);

Outcome press_primary(App& app, bool activate);
// Thread body of the press_primary command: a failure becomes a notice.
void press_primary_worker(App& app);
// Thread body of countdown `id`; it ends silently once another countdown or phase replaced it.
void run_countdown(App& app, bool activate, uint64_t id);
// Starts a run unless one lives. With a countdown id, only while that countdown is still the
// current one; a superseded countdown starts nothing.
Outcome start_run(App& app, std::optional<uint64_t> countdown = std::nullopt);
void send_run_control(App& app, RunControl value);
void press_stop(App& app);
Outcome press_from(App& app, uint64_t index);
Outcome press_watch(App& app, const std::string& region);
void watch_start_worker(App& app);

void activate_target(App& app, const std::vector<std::string>& names);
void activate_target_and_wait(App& app);
bool target_is_frontmost(App& app);
void activate_game_task(App& app, const std::vector<std::string>& names);

// Reads a child's output pipe to its end (keeping what came before a failed read) and closes it.
std::string read_pipe_to_end(int fd);

}  // namespace vornik::app
