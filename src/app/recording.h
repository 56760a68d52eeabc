// Starting and stopping a recording of the user's input in the target.
#pragma once

#include "app/run_control.h"

namespace vornik::app {

// Starts a recording while idle, stops it while recording, fails in every other phase.
Outcome toggle_recording(App& app);

// The press_record command: as toggle_recording, and a recording that starts also brings
// the target to the front on a new thread.
Outcome press_record(App& app);

}  // namespace vornik::app
