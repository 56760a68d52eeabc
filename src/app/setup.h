// Start-up: the recipes folder with its default recipe, the diagnostics file, the background
// threads, and the shell's window and exit events.
#pragma once

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/recipe_files.h"

namespace vornik::app {

inline constexpr std::chrono::milliseconds kQuitWait{1000};

// VORNIK_TARGET as set (not trimmed, empty allowed) when it is valid UTF-8, else "Roblox".
std::string read_target_name(const char* env_value);

// Writes "diagnostics.txt" into the log folder; every failure is ignored.
void write_diagnostics(Shell& shell, DesktopServices& desktop);

// The application the shell drives. `make_env` builds the environment once the shell is known.
class Application final : public ShellClient {
public:
    struct Inputs {
        std::string target;
        std::shared_ptr<TapState> tap;
        AppEnv env;
        CommandBodies bodies;
        AppHooks hooks;
        // Off in tests that drive the parts themselves.
        bool start_background = true;
    };
    explicit Application(Inputs inputs);
    ~Application() override;

    std::expected<void, std::string> setup(Shell& shell) override;
    bool handle_call(Call& call) override;
    void on_tray_menu(std::string_view id) override;
    bool on_close_requested(std::string_view window) override;
    void on_exit_requested() override;
    void on_reopen() override;

    // The registered state; null before the setup.
    App* app() { return app_.get(); }

private:
    Inputs inputs_;
    std::unique_ptr<App> app_;
    std::shared_ptr<std::atomic<bool>> hotkeys_stop_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace vornik::app
