#include "shell/tray_icon.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <array>
#include <fmt/format.h>
#include <utility>

namespace vornik::shell {
namespace {

struct MenuItem {
    std::string_view id;
    std::string_view text;
};
constexpr std::array<MenuItem, 4> kMenu{{
    {"open", "Open Vornik"},
    {"primary", "Arm, Start or Pause"},
    {"stop", "Stop"},
    {"quit", "Quit"},
}};

}  // namespace

std::string tray_icon_name(app::TrayImage image, int frame_index) {
    switch (image) {
        case app::TrayImage::idle: return "vornik-idle";
        case app::TrayImage::armed: return "vornik-armed";
        case app::TrayImage::paused: return "vornik-paused";
        case app::TrayImage::recording: return "vornik-recording";
        case app::TrayImage::frame: break;
    }
    int i = frame_index % kTrayFrames;
    if (i < 0) i += kTrayFrames;
    return fmt::format("vornik-frame-{:02}", i);
}

struct TrayIcon::Parts {
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    OnItem on_item;
    std::string shown;
    // Item ids live in kMenu; the callbacks get a pointer into it.
};

namespace {

struct ItemData {
    TrayIcon::OnItem* on_item;
    std::string_view id;
};

void item_activated(GtkMenuItem*, gpointer data) {
    auto* d = static_cast<ItemData*>(data);
    (*d->on_item)(d->id);
}

}  // namespace

std::expected<std::unique_ptr<TrayIcon>, std::string> TrayIcon::create(const std::filesystem::path& icons_dir,
                                                                      OnItem on_item) {
    std::vector<std::string> names{tray_icon_name(app::TrayImage::idle, 0), tray_icon_name(app::TrayImage::armed, 0),
                                   tray_icon_name(app::TrayImage::paused, 0),
                                   tray_icon_name(app::TrayImage::recording, 0)};
    for (int i = 0; i < kTrayFrames; ++i) names.push_back(tray_icon_name(app::TrayImage::frame, i));
    for (const auto& n : names) {
        if (!std::filesystem::is_regular_file(icons_dir / (n + ".png")))
            return std::unexpected(fmt::format("The menu-bar image {}.png is missing from {}", n, icons_dir.string()));
    }

    std::unique_ptr<TrayIcon> tray(new TrayIcon());
    tray->parts_ = std::make_unique<Parts>();
    Parts& p = *tray->parts_;
    p.on_item = std::move(on_item);

    // g_object_new rather than app_indicator_new: the constructor function warns that the
    // library is deprecated, which G_DEBUG=fatal-warnings turns into a crash.
    const std::string dir = icons_dir.string();
    p.indicator = static_cast<AppIndicator*>(g_object_new(APP_INDICATOR_TYPE, "id", "vornik", "category",
                                                          "ApplicationStatus", "icon-name", "vornik-idle",
                                                          "icon-theme-path", dir.c_str(), nullptr));
    if (!p.indicator) return std::unexpected(std::string("The menu-bar icon could not be made"));
    app_indicator_set_title(p.indicator, "Vornik");
    app_indicator_set_icon_full(p.indicator, "vornik-idle", "Vornik");
    p.shown = "vornik-idle";

    p.menu = gtk_menu_new();
    g_object_ref_sink(p.menu);
    for (const MenuItem& item : kMenu) {
        const std::string label(item.text);
        GtkWidget* w = gtk_menu_item_new_with_label(label.c_str());
        auto* data = new ItemData{&p.on_item, item.id};
        g_signal_connect_data(w, "activate", G_CALLBACK(item_activated), data,
                              [](gpointer d, GClosure*) { delete static_cast<ItemData*>(d); },
                              GConnectFlags{});
        gtk_menu_shell_append(GTK_MENU_SHELL(p.menu), w);
        gtk_widget_show(w);
    }
    app_indicator_set_menu(p.indicator, GTK_MENU(p.menu));
    app_indicator_set_status(p.indicator, APP_INDICATOR_STATUS_ACTIVE);
    return tray;
}

TrayIcon::~TrayIcon() {
    if (!parts_) return;
    if (parts_->indicator) g_object_unref(parts_->indicator);
    if (parts_->menu) g_object_unref(parts_->menu);
}

void TrayIcon::set_image(app::TrayImage image, int frame_index) {
    std::string name = tray_icon_name(image, frame_index);
    if (name == parts_->shown) return;
    app_indicator_set_icon_full(parts_->indicator, name.c_str(), "Vornik");
    parts_->shown = std::move(name);
}

}  // namespace vornik::shell
