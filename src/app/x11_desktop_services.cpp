// The application's desktop on X11: the host platform's window list, capture, text engines,
// input and notifications.
#include <thread>

#include "app/desktop_services.h"
#include "desktop/diagnostics.h"
#include "desktop/event_tap.h"
#include "desktop/mac_host.h"
#include "desktop/notify.h"
#include "desktop/platform_monitor.h"
#include "desktop/record_text.h"
#include "desktop/text_recognition.h"
#include "desktop/x11/tesseract_engine.h"

namespace vornik::app {

namespace {

class X11DesktopServices final : public DesktopServices {
public:
    X11DesktopServices() : platform_(desktop_host_platform()) {}

    std::optional<int32_t> find_game_pid(std::span<const std::string> names) override {
        return vornik::find_game_pid(*platform_.windows, names);
    }
    std::optional<WindowInfo> find_game_window(std::span<const std::string> names) override {
        return vornik::find_game_window(*platform_.windows, names);
    }
    std::optional<int32_t> front_app_pid() override { return vornik::front_app_pid(*platform_.windows); }
    void activate(std::span<const std::string> names) override {
        if (auto pid = vornik::find_game_pid(*platform_.windows, names)) (void)activate_app(*platform_.windows, *pid);
    }
    std::vector<RunningApp> running_apps() override { return list_running_apps(*platform_.windows); }
    Status post_notification(std::string_view text) override { return vornik::post_notification(text); }
    std::unique_ptr<Host> make_host(std::vector<std::string> names, std::shared_ptr<TapState> tap) override {
        return std::make_unique<MacHost>(std::move(names), std::move(tap), platform_);
    }
    void start_recording_texts(std::vector<std::string> names, std::shared_ptr<TapState> tap) override {
        WatcherPlatform wp{platform_.windows, platform_.capture, platform_.engines, {}, {}};
        try {
            std::thread(record_hints_loop, std::move(names), std::move(tap), wp).detach();
        } catch (const std::system_error&) {
            // The recording goes on without text hints.
        }
    }
    std::string diagnostics_text() override { return vornik::diagnostics_text(*platform_.windows); }
    // Tesseract's own warm-up: it leaves no engine and no word lists in the idle program.
    void start_warm_up() override { start_tesseract_warm_up(); }
    void start_input_watch(std::shared_ptr<TapState> tap) override {
        spawn_tap_supervisor(std::move(tap), [] { return open_input_monitor(); });
    }
    void notify_in_background(std::string text) override { vornik::notify_in_background(std::move(text)); }

private:
    HostPlatform platform_;
};

}  // namespace

std::shared_ptr<DesktopServices> x11_desktop_services() { return std::make_shared<X11DesktopServices>(); }

}  // namespace vornik::app
