// The desktop's notification service (freedesktop notifications over D-Bus on Linux).
#pragma once

#include <chrono>
#include <expected>
#include <string>

namespace vornik {

struct DesktopNotification {
    std::string id;     // unique per post, so a later post never replaces an earlier banner
    std::string title;
    std::string body;   // plain text; the backend escapes it where the server reads markup
};

enum class NotifyFailureKind {
    Unavailable,  // no notification service answered: notifications are off
    NoAnswer,     // the service did not answer the post in time
    Refused,      // the service answered with an error; `text` is its own description
};

struct NotifyFailure {
    NotifyFailureKind kind = NotifyFailureKind::Unavailable;
    std::string text;
};

// Waits up to `wait_service` for the service to show itself, then up to `wait_post` for the post.
std::expected<void, NotifyFailure> send_desktop_notification(const DesktopNotification& n,
                                                             std::chrono::milliseconds wait_service,
                                                             std::chrono::milliseconds wait_post);

}  // namespace vornik
