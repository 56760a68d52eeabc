#include "app/setup.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/commands.h"
#include "app/file_io.h"
#include "app/hotkeys.h"
#include "app/recording.h"
#include "app/run_control.h"
#include "core/recipe_json.h"
#include "core/text.h"

namespace vornik::app {

namespace fs = std::filesystem;

namespace {

bool valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc >> 6) != 0x2) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr uint32_t kMinForLength[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMinForLength[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

}  // namespace

std::string read_target_name(const char* env_value) {
    if (!env_value || !valid_utf8(env_value)) return kDefaultTargetName;
    return env_value;
}

void write_diagnostics(Shell& shell, DesktopServices& desktop) {
    auto dir = shell.log_dir();
    if (!dir) return;
    std::error_code ec;
    fs::create_directories(*dir, ec);
    (void)write_file_atomically(*dir / "diagnostics.txt", desktop.diagnostics_text());
}

Application::Application(Inputs inputs) : inputs_(std::move(inputs)) {}

Application::~Application() { hotkeys_stop_->store(true); }

std::expected<void, std::string> Application::setup(Shell& shell) {
    if (app_) return {};  // one App per process: a second setup keeps the first
    auto data = shell.data_dir();
    if (!data) return std::unexpected(data.error());
    std::error_code ec;
    if (!fs::exists(*data, ec)) {
        fs::create_directories(*data, ec);
        if (ec) return std::unexpected(ec.message());
        // Recipes and the AI key live here: the user's eyes only.
        fs::permissions(*data, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    fs::path recipes = *data / "recipes";
    if (auto r = prepare_recipes_folder(recipes, inputs_.hooks.default_recipe); !r) return r;

    app_ = std::make_unique<App>(inputs_.target, recipes, inputs_.tap, shell, inputs_.env);
    app_->bodies = inputs_.bodies;
    app_->hooks = inputs_.hooks;
    if (auto r = shell.build_tray(); !r) return r;
    if (auto r = shell.build_hud(); !r) return r;
    if (!inputs_.start_background) return {};

    App& app = *app_;
    app.desktop().start_warm_up();
    write_diagnostics(shell, app.desktop());
    app.desktop().start_input_watch(app.tap_state);
    if (app.hooks.start_status_pump) app.hooks.start_status_pump(app);
    if (app.hooks.start_tray_animator) app.hooks.start_tray_animator(app);
    auto channel = app.tap_state->hotkeys;
    auto stop = hotkeys_stop_;
    if (!app.env.spawn([&app, channel, stop] { hotkey_loop(app, channel, *stop); }))
        return std::unexpected("failed to spawn thread");
    return {};
}

bool Application::handle_call(Call& call) {
    if (!app_) return false;
    return invoke_handler(*app_, call);
}

void Application::on_tray_menu(std::string_view id) {
    if (!app_) return;
    App& app = *app_;
    if (id == "open") {
        (void)app.shell.show_window(kMainWindow);
        (void)app.shell.focus_window(kMainWindow);
    } else if (id == "primary") {
        if (auto r = press_primary(app, false); !r) emit_notice(app, r.error());
    } else if (id == "stop") {
        press_stop(app);
    } else if (id == "quit") {
        app.shell.exit();
    }
}

bool Application::on_close_requested(std::string_view window) {
    if (window != kMainWindow || !app_) return false;
    (void)app_->shell.hide_window(kMainWindow);
    return true;
}

void Application::on_exit_requested() {
    if (!app_) return;
    {
        // A countdown or a watch start that ends now must not press anything we then leave down.
        std::lock_guard lock(app_->run_mutex);
        app_->run_state.exiting = true;
    }
    send_run_control(*app_, RunControl::stop);
    // A key XTest pressed stays down after we exit: wait until the run let go of its host.
    (void)app_->wait_runs_released(kQuitWait);
}

void Application::on_reopen() {
    if (!app_) return;
    Phase p = current_phase(*app_);
    if (p == Phase::running || p == Phase::paused || p == Phase::countdown) return;
    if (!app_->shell.window_exists(kMainWindow)) return;
    (void)app_->shell.show_window(kMainWindow);
    (void)app_->shell.focus_window(kMainWindow);
}

}  // namespace vornik::app
