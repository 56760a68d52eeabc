// Freedesktop notifications over the session bus with GDBus.
#include <gio/gio.h>

#include <memory>
#include <string>

#include "desktop/platform_notify.h"

namespace vornik {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// The freedesktop sound naming spec's sound for a new message: the desktop's default sound.
constexpr const char* kDefaultSound = "message-new-instant";

struct Unref {
    void operator()(gpointer p) const { g_object_unref(p); }
};

std::string take_message(GError* err) {
    std::string text = err && err->message ? err->message : "";
    if (err) g_error_free(err);
    return text;
}

// The server's capabilities; a failure means no service is there to show anything.
std::expected<bool, NotifyFailure> reads_markup(GDBusConnection* bus, std::chrono::milliseconds wait) {
    GError* err = nullptr;
    GVariant* caps = g_dbus_connection_call_sync(bus, kService, kPath, kInterface, "GetCapabilities", nullptr,
                                                 G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
                                                 static_cast<gint>(wait.count()), nullptr, &err);
    if (!caps) return std::unexpected(NotifyFailure{NotifyFailureKind::Unavailable, take_message(err)});
    bool markup = false;
    GVariantIter* iter = nullptr;
    g_variant_get(caps, "(as)", &iter);
    const gchar* cap = nullptr;
    while (g_variant_iter_loop(iter, "&s", &cap)) markup = markup || std::string(cap) == "body-markup";
    g_variant_iter_free(iter);
    g_variant_unref(caps);
    return markup;
}

}  // namespace

std::expected<void, NotifyFailure> send_desktop_notification(const DesktopNotification& n,
                                                             std::chrono::milliseconds wait_service,
                                                             std::chrono::milliseconds wait_post) {
    GError* err = nullptr;
    GDBusConnection* raw_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!raw_bus) return std::unexpected(NotifyFailure{NotifyFailureKind::Unavailable, take_message(err)});
    std::unique_ptr<GDBusConnection, Unref> bus(raw_bus);

    auto markup = reads_markup(bus.get(), wait_service);
    if (!markup) return std::unexpected(markup.error());

    std::string body = n.body;
    if (*markup) {
        gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
        body = escaped;
        g_free(escaped);
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(kDefaultSound));
    g_variant_builder_add(&hints, "{sv}", "x-vornik-id", g_variant_new_string(n.id.c_str()));
    GVariant* args = g_variant_new("(susssasa{sv}i)", n.title.c_str(), 0u, "", n.title.c_str(), body.c_str(),
                                   nullptr, &hints, -1);
    GVariant* reply = g_dbus_connection_call_sync(bus.get(), kService, kPath, kInterface, "Notify", args,
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                                                  static_cast<gint>(wait_post.count()), nullptr, &err);
    if (!reply) {
        bool timed_out = err && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
        std::string text = take_message(err);
        if (timed_out) return std::unexpected(NotifyFailure{NotifyFailureKind::NoAnswer, text});
        return std::unexpected(NotifyFailure{NotifyFailureKind::Refused, text});
    }
    g_variant_unref(reply);
    return {};
}

}  // namespace vornik
