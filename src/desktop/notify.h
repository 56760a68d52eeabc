// System notifications titled "Vornik": the notify step, the end of a run and the test button.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/host.h"
#include "desktop/platform_notify.h"

namespace vornik {

inline constexpr const char* kNotificationsOff =
    "Notifications are off for Vornik. Turn them on in System Settings > Notifications.";
inline constexpr const char* kNoAnswer = "macOS didn’t answer";

using NotificationSender = std::function<std::expected<void, NotifyFailure>(
    const DesktopNotification&, std::chrono::milliseconds, std::chrono::milliseconds)>;

// "vornik-" and the wall-clock time in seconds and nanoseconds since the Unix epoch.
std::string notification_id();

// Posts one notification through the desktop's service; posts are made one at a time.
// Blocks for up to 65 s.
Status post_notification(std::string_view text);
// The same through another sender.
Status post_notification_with(std::string_view text, const NotificationSender& send);

// Posts on a thread of its own and returns at once; the outcome goes nowhere.
void notify_in_background(std::string text);

}  // namespace vornik
