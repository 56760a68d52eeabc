// Placeholder until the application logic lands: knows no command, keeps the main window.
#include "app/application.h"

namespace vornik::app {
namespace {

class PlaceholderApplication final : public ShellClient {
public:
    std::expected<void, std::string> setup(Shell& shell) override {
        shell_ = &shell;
        return {};
    }
    bool handle_call(Call&) override { return false; }
    void on_tray_menu(std::string_view id) override {
        if (id == "quit" && shell_) shell_->exit();
        if (id == "open" && shell_) shell_->show_window(kMainWindow);
    }
    bool on_close_requested(std::string_view window) override {
        if (window != kMainWindow || !shell_) return false;
        shell_->hide_window(kMainWindow);
        return true;
    }
    void on_exit_requested() override {}
    void on_reopen() override {
        if (shell_) shell_->show_window(kMainWindow);
    }

private:
    Shell* shell_ = nullptr;
};

}  // namespace

std::unique_ptr<ShellClient> make_application() { return std::make_unique<PlaceholderApplication>(); }

}  // namespace vornik::app
