// The GTK shell behind app::Shell: windows with their web views, the vornik:// scheme, the
// call bridge, the ordered event queue, the HUD panel and the menu-bar icon.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/shell.h"
#include "app/hud_logic.h"
#include "shell/main_queue.h"
#include "shell/reload_budget.h"

namespace vornik::shell {

class TrayIcon;

// GTK and WebKit objects are touched on the thread that runs the main loop only.
inline bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != 0; }

// One window that shows a page.
struct PageWindow {
    std::string label;
    GtkWindow* window = nullptr;  // null once destroyed
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    // Events wait here until the document's scripts have run (its ready message).
    bool ready = false;
    std::vector<std::string> pending;
    ReloadBudget reloads;  // after its web process died
};

struct ShellPaths {
    std::filesystem::path ui_dir;
    std::filesystem::path icons_dir;
};

class ShellImpl final : public app::Shell {
public:
    ShellImpl(GtkApplication* app, std::unique_ptr<app::ShellClient> client, ShellPaths paths, bool automation);

    // The first activation: builds the main window, then runs the application's setup, which
    // asks for the menu-bar icon and the HUD. False when the setup failed (the message is
    // printed, the exit status set).
    bool start();
    void reopen();
    // The exit path of the menu, the signals and exit(): the application lets go, the loop ends.
    void begin_exit();
    int exit_status() const { return exit_status_; }
    bool started() const { return started_; }

    // app::Shell
    bool emit(std::string_view event, const json::Value& payload) override;
    bool emit_to(std::string_view window, std::string_view event, const json::Value& payload) override;
    bool run_on_main(std::function<void()> fn) override;
    void spawn_blocking(std::function<void()> fn) override;
    bool show_window(std::string_view label) override;
    bool hide_window(std::string_view label) override;
    bool focus_window(std::string_view label) override;
    bool window_exists(std::string_view label) override;
    bool set_window_position(std::string_view label, int x, int y) override;
    std::expected<void, std::string> build_tray() override;
    std::expected<void, std::string> build_hud() override;
    void hud_set_visible(bool visible) override;
    void hud_request_width(double width) override;
    void set_tray_image(app::TrayImage image, int frame_index) override;
    std::expected<std::filesystem::path, std::string> data_dir() override;
    std::expected<std::filesystem::path, std::string> log_dir() override;
    void exit() override;

    // Used by the GTK callbacks.
    app::ShellClient& client() { return *client_; }
    MainQueue& main_queue() { return queue_; }
    PageWindow* window_by_label(std::string_view label);
    PageWindow* window_by_content(WebKitUserContentManager* content);
    void flush_events();
    void serve(WebKitURISchemeRequest* request);
    WebKitWebView* view_for_automation();

private:
    WebKitWebContext* make_context();
    WebKitWebView* make_view(PageWindow& page, WebKitWebView* related);
    void build_main_window();
    void build_hud_window();
    void load_app_icons(GtkWindow* window);
    bool deliver(std::string_view window, std::string_view event, const json::Value& payload);

    // HUD panel
    static gboolean hud_draw(GtkWidget* widget, cairo_t* cr, gpointer self);
    static gboolean hud_crossing(GtkWidget* widget, GdkEventCrossing* event, gpointer self);
    static gboolean hud_tick(gpointer self);
    // Sets the panel to the spring's geometry, settled or moving.
    void fit_hud(bool settled);

    GtkApplication* app_;
    std::unique_ptr<app::ShellClient> client_;
    ShellPaths paths_;
    bool automation_;
    MainQueue queue_;
    GThreadPool* blocking_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    // Both live for the process; the HUD joins during the setup, before any thread reads this.
    std::vector<std::unique_ptr<PageWindow>> windows_;
    std::unique_ptr<TrayIcon> tray_;
    bool automation_view_taken_ = false;
    bool started_ = false;
    bool exiting_ = false;
    int exit_status_ = 0;

    app::HudSpring spring_;
    guint hud_timer_ = 0;
    bool hud_hovered_ = false;
    // Where the panel was last asked to be: a window manager may place a window anew when it
    // maps it, so showing the panel moves it there again.
    std::optional<std::pair<int, int>> hud_position_;
};

}  // namespace vornik::shell
