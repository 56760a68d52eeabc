#include "desktop/notify.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace vornik {
namespace {

constexpr auto kWaitService = std::chrono::seconds(60);
constexpr auto kWaitPost = std::chrono::seconds(5);

std::mutex& notification_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

std::string notification_id() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - secs);
    return fmt::format("vornik-{}.{:09}", secs.count(), nanos.count());
}

Status post_notification_with(std::string_view text, const NotificationSender& send) {
    std::lock_guard lock(notification_lock());
    std::string body(text);
    std::erase(body, '\0');
    auto sent = send({notification_id(), "Vornik", std::move(body)}, kWaitService, kWaitPost);
    if (sent) return {};
    switch (sent.error().kind) {
        case NotifyFailureKind::Unavailable: return std::unexpected(std::string(kNotificationsOff));
        case NotifyFailureKind::NoAnswer: return std::unexpected(std::string(kNoAnswer));
        case NotifyFailureKind::Refused: return std::unexpected(sent.error().text);
    }
    return std::unexpected(sent.error().text);
}

}  // namespace vornik
