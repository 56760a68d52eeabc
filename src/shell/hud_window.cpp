// The HUD panel: an undecorated window above all others that never takes the keyboard focus,
// with a transparent page over glass drawn here, and a width that follows a spring.
#include <algorithm>
#include <cmath>

#include "app/shell.h"
#include "shell/page_files.h"
#include "shell/shell_impl.h"

namespace vornik::shell {
namespace {

constexpr int kHudStartWidth = 200;
constexpr int kHudHeight = static_cast<int>(app::kHudPanelHeight);
constexpr double kMaxPanelWidth = 16384;
constexpr guint kHudTickMs = static_cast<guint>(app::kSpringTimerEvery * 1000);  // 8 ms

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::min({r, w / 2, h / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

}  // namespace

void ShellImpl::build_hud_window() {
    auto page = std::make_unique<PageWindow>();
    page->label = std::string(app::kHudWindow);
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* window = GTK_WINDOW(widget);
    page->window = window;
    gtk_window_set_title(window, "Vornik controls");
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    // With both false the window manager never gives it the keyboard focus, also on a click.
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_widget_set_app_paintable(widget, TRUE);
    // The visual must be set before the window is realized.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) gtk_widget_set_visual(widget, rgba);
    gtk_window_set_default_size(window, kHudStartWidth, kHudHeight);
    gtk_widget_set_size_request(widget, kHudStartWidth, kHudHeight);
    gtk_widget_add_events(widget, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
    g_signal_connect(widget, "draw", G_CALLBACK(hud_draw), this);
    g_signal_connect(widget, "enter-notify-event", G_CALLBACK(hud_crossing), this);
    g_signal_connect(widget, "leave-notify-event", G_CALLBACK(hud_crossing), this);
    // No title bar offers closing; a close from elsewhere only hides it.
    g_signal_connect(widget, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);

    PageWindow* main = window_by_label(app::kMainWindow);
    WebKitWebView* view = make_view(*page, main ? main->view : nullptr);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
    gtk_widget_add_events(GTK_WIDGET(view), GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
    g_signal_connect(view, "enter-notify-event", G_CALLBACK(hud_crossing), this);
    g_signal_connect(view, "leave-notify-event", G_CALLBACK(hud_crossing), this);
    // A non-resizable window takes its child's natural size, and a web view's natural width is
    // its page's: a scrolled window that keeps its child's size to itself lets the spring decide.
    GtkWidget* holder = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(holder), GTK_POLICY_EXTERNAL, GTK_POLICY_EXTERNAL);
    gtk_container_add(GTK_CONTAINER(holder), GTK_WIDGET(view));
    gtk_container_add(GTK_CONTAINER(widget), holder);
    gtk_widget_show_all(holder);
    gtk_application_add_window(app_, window);
    const std::string address = page_address("hud.html");
    webkit_web_view_load_uri(view, address.c_str());
    windows_.push_back(std::move(page));
}

gboolean ShellImpl::hud_draw(GtkWidget* widget, cairo_t* cr, gpointer self_ptr) {
    auto* self = static_cast<ShellImpl*>(self_ptr);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    const double glass = app::hud_geometry(self->spring_, !self->spring_.last_tick).glass_width;
    rounded_rect(cr, app::kHudGlassInsetX, app::kHudGlassInsetY, glass, app::kHudGlassHeight, app::kHudGlassRadius);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.68);
    cairo_fill(cr);
    cairo_restore(cr);
    // The page replaces the pixels it paints, transparent ones included: it is painted into a
    // group of its own first, which then goes over the glass.
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget))) {
        cairo_push_group(cr);
        gtk_container_propagate_draw(GTK_CONTAINER(widget), child, cr);
        cairo_pop_group_to_source(cr);
        cairo_paint(cr);
    }
    return TRUE;
}

gboolean ShellImpl::hud_crossing(GtkWidget*, GdkEventCrossing* event, gpointer self_ptr) {
    auto* self = static_cast<ShellImpl*>(self_ptr);
    // Moving between the window and its page is no leaving.
    if (event->detail == GDK_NOTIFY_INFERIOR) return FALSE;
    const bool inside = event->type == GDK_ENTER_NOTIFY;
    if (inside != self->hud_hovered_) {
        self->hud_hovered_ = inside;
        self->emit_to(app::kHudWindow, "hud-hover", json::Value(inside));
    }
    return FALSE;
}

void ShellImpl::hud_set_visible(bool visible) {
    if (!on_main_thread()) {
        run_on_main([this, visible] { hud_set_visible(visible); });
        return;
    }
    PageWindow* page = window_by_label(app::kHudWindow);
    if (!page || !page->window) return;
    if (visible) {
        // Shown without activating anything: the window takes no focus when mapped.
        gtk_widget_show(GTK_WIDGET(page->window));
        if (hud_position_) gtk_window_move(page->window, hud_position_->first, hud_position_->second);
    } else {
        gtk_widget_hide(GTK_WIDGET(page->window));
        hud_hovered_ = false;
    }
}

void ShellImpl::hud_request_width(double width) {
    if (!on_main_thread()) {
        run_on_main([this, width] { hud_request_width(width); });
        return;
    }
    PageWindow* page = window_by_label(app::kHudWindow);
    if (!page || !page->window) return;
    const bool visible = gtk_widget_get_visible(GTK_WIDGET(page->window));
    switch (spring_.request_width(width, visible, app::HudClock::now())) {
        case app::HudAction::none:
            break;
        case app::HudAction::fit_settled:
            fit_hud(true);
            break;
        case app::HudAction::fit_moving:
            fit_hud(false);
            break;
        case app::HudAction::start_timer:
            fit_hud(false);
            // A timer left from a movement cut short by hiding carries on.
            if (hud_timer_ == 0) hud_timer_ = g_timeout_add(kHudTickMs, hud_tick, this);
            break;
    }
}

gboolean ShellImpl::hud_tick(gpointer self_ptr) {
    auto* self = static_cast<ShellImpl*>(self_ptr);
    const bool settled = self->spring_.tick(app::HudClock::now()) == app::HudAction::fit_settled;
    self->fit_hud(settled);
    if (!settled) return G_SOURCE_CONTINUE;
    self->hud_timer_ = 0;
    return G_SOURCE_REMOVE;
}

void ShellImpl::fit_hud(bool settled) {
    PageWindow* page = window_by_label(app::kHudWindow);
    if (!page || !page->window) return;
    // Whole pixels on X; the origin stays, so the panel grows to the right.
    // A page may ask for any number; X windows end at 32767 pixels.
    const int width = static_cast<int>(std::lround(std::clamp(app::hud_geometry(spring_, settled).panel_width, 0.0, kMaxPanelWidth)));
    int current = 0;
    gtk_widget_get_size_request(GTK_WIDGET(page->window), &current, nullptr);
    if (current != width) {
        gtk_widget_set_size_request(GTK_WIDGET(page->window), width, kHudHeight);
        gtk_window_resize(page->window, width, kHudHeight);
    }
    gtk_widget_queue_draw(GTK_WIDGET(page->window));
}

}  // namespace vornik::shell
