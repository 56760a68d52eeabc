// What the input, tap and host tests share: one input watch for the whole test process, as
// the program has one, and xdotool playing the user.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "../target/target_process.h"
#include "desktop/event_tap.h"

namespace vornik::testing {

inline std::shared_ptr<TapState> shared_tap() {
    static std::shared_ptr<TapState> tap = [] {
        auto t = std::make_shared<TapState>();
        spawn_tap_supervisor(t, open_input_monitor);
        wait_until([&] { return t->tap_running.load(); }, 10s);
        return t;
    }();
    return tap;
}

// Runs xdotool with the arguments; true when it succeeded.
inline bool xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()) == 0; }

}  // namespace vornik::testing
