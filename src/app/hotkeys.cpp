#include "app/hotkeys.h"

#include "app/recording.h"
#include "app/run_control.h"

namespace vornik::app {

void handle_hotkey(App& app, HotkeyAction action) {
    switch (action) {
        case HotkeyAction::Record:
            if (auto r = toggle_recording(app); !r) emit_notice(app, r.error());
            return;
        case HotkeyAction::Primary:
            if (auto r = press_primary(app, false); !r) emit_notice(app, r.error());
            return;
        case HotkeyAction::Stop: break;
    }
    press_stop(app);
}

void hotkey_loop(App& app, std::shared_ptr<HotkeyChannel> channel, const std::atomic<bool>& stop) {
    constexpr std::chrono::milliseconds kLook{250};
    while (!stop.load()) {
        if (auto action = channel->receive(kLook)) handle_hotkey(app, *action);
    }
}

}  // namespace vornik::app
