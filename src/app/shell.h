// What the application asks of the window shell (GTK + WebKitGTK in src/shell, a fake in the
// tests): events to the pages, main-thread work, a blocking pool, windows, the HUD panel, the
// menu-bar icon and exit. Nothing here names a toolkit type.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vornik::app {

// The one-time answer to a page's call: a JSON value, or a rejection text.
using CallResult = std::expected<json::Value, std::string>;
using Responder = std::function<void(CallResult)>;

// One call from a page, as the shell delivers it.
struct Call {
    std::string name;
    json::Value args;  // an object; the shell passes {} when the page gave nothing
    Responder respond;  // call exactly once, from any thread
};

// Window labels.
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kHudWindow = "hud";

// The menu-bar images, one per look.
enum class TrayImage { idle, armed, paused, recording, frame };

class Shell {
public:
    virtual ~Shell() = default;

    // Events: to every window, or to the window with that label only. Thread-safe; the pages
    // receive events in the order of these calls. False when it could not be sent.
    virtual bool emit(std::string_view event, const json::Value& payload) = 0;
    virtual bool emit_to(std::string_view window, std::string_view event, const json::Value& payload) = 0;

    // Runs `fn` on the main thread after the work queued before it. False when the main
    // loop is gone.
    virtual bool run_on_main(std::function<void()> fn) = 0;
    // Runs `fn` on a growing pool of threads meant for blocking work (captures, dialogs,
    // child processes).
    virtual void spawn_blocking(std::function<void()> fn) = 0;

    // Windows by label; false when there is no such window or the call failed. Main thread.
    virtual bool show_window(std::string_view label) = 0;
    virtual bool hide_window(std::string_view label) = 0;
    virtual bool focus_window(std::string_view label) = 0;
    virtual bool window_exists(std::string_view label) = 0;
    // Top-left corner in root-window coordinates. Any thread.
    virtual bool set_window_position(std::string_view label, int x, int y) = 0;

    // Built by the application's setup, on the main thread, the icon first: the menu-bar icon
    // with its menu, and the HUD window "hud". A failure ends the start-up with its text; a
    // second call keeps what the first built.
    virtual std::expected<void, std::string> build_tray() = 0;
    virtual std::expected<void, std::string> build_hud() = 0;

    // The HUD panel. Main thread.
    virtual void hud_set_visible(bool visible) = 0;
    virtual void hud_request_width(double width) = 0;

    // The menu-bar icon: a phase's still image, or frame `index` of the running animation.
    // Any thread.
    virtual void set_tray_image(TrayImage image, int frame_index = 0) = 0;

    // Folders: $XDG_DATA_HOME/vornik and $XDG_STATE_HOME/vornik.
    virtual std::expected<std::filesystem::path, std::string> data_dir() = 0;
    virtual std::expected<std::filesystem::path, std::string> log_dir() = 0;

    // Ends the main loop (after the application's exit handling). Any thread.
    virtual void exit() = 0;
};

// What the shell calls into the application. The shell builds one at start-up and keeps it for
// the life of the process.
class ShellClient {
public:
    virtual ~ShellClient() = default;

    // Once, on the main thread, when the main loop starts. A failure ends the program with
    // the shell's setup-failure message and this text.
    virtual std::expected<void, std::string> setup(Shell& shell) = 0;
    // A page's call. False when the name is no command: the shell then rejects the call with
    // its own text and `call` is left untouched. Main thread.
    virtual bool handle_call(Call& call) = 0;
    // A menu item of the menu-bar icon was chosen ("open", "primary", "stop", "quit"). Main thread.
    virtual void on_tray_menu(std::string_view id) = 0;
    // The window asks to close. True: the shell keeps it (the application hid it). Main thread.
    virtual bool on_close_requested(std::string_view window) = 0;
    // The program is about to exit (menu, SIGTERM, SIGINT): returns once a running recipe has
    // let go of everything it held, or after a bounded wait. Main thread.
    virtual void on_exit_requested() = 0;
    // A second launch of the program. Main thread.
    virtual void on_reopen() = 0;
};

}  // namespace vornik::app
