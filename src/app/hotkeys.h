// The three global hotkeys as run-control operations.
#pragma once

#include <atomic>
#include <memory>

#include "app/app.h"

namespace vornik::app {

// Record toggles the recording, primary presses the primary button without bringing the target
// forward, anything else stops; a failure becomes a notice.
void handle_hotkey(App& app, HotkeyAction action);

// Thread body: serves the channel until `stop` is set (never, in the program).
void hotkey_loop(App& app, std::shared_ptr<HotkeyChannel> channel, const std::atomic<bool>& stop);

}  // namespace vornik::app
