// What the application asks of the desktop: the target's process and window, the frontmost
// application, bringing the target to the front, notifications, hosts for runs, the recording's
// text thread and the start-up services. The X11 build gives the real one; tests a fake.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/host.h"
#include "desktop/platform_windows.h"
#include "desktop/tap_state.h"
#include "desktop/windows.h"

namespace vornik::app {

class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    virtual std::optional<int32_t> find_game_pid(std::span<const std::string> names) = 0;
    virtual std::optional<WindowInfo> find_game_window(std::span<const std::string> names) = 0;
    virtual std::optional<int32_t> front_app_pid() = 0;
    // Brings the target to the front without waiting for it; failures are ignored.
    virtual void activate(std::span<const std::string> names) = 0;
    virtual std::vector<RunningApp> running_apps() = 0;
    // Blocks until the notification service answered.
    virtual Status post_notification(std::string_view text) = 0;
    // The host a run drives; its destruction releases every key and button it holds.
    virtual std::unique_ptr<Host> make_host(std::vector<std::string> names, std::shared_ptr<TapState> tap) = 0;
    // Starts the recording's text thread; it ends by itself when the recording stops.
    virtual void start_recording_texts(std::vector<std::string> names, std::shared_ptr<TapState> tap) = 0;
    // The five lines of "diagnostics.txt".
    virtual std::string diagnostics_text() = 0;
    // The input watch's supervisor and the text recognition warm-up.
    virtual void start_warm_up() = 0;
    virtual void start_input_watch(std::shared_ptr<TapState> tap) = 0;
    // Ends a run's notification without waiting.
    virtual void notify_in_background(std::string text) = 0;
};

// The X11 desktop with the process-wide host platform.
std::shared_ptr<DesktopServices> x11_desktop_services();

}  // namespace vornik::app
