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

// The length of the well-formed UTF-8 sequence at the start of `s`, or of its longest start
// that could still become one (at least 1) with `ok` false: each such piece is one U+FFFD.
size_t utf8_piece(std::string_view s, bool& ok) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = b(0);
    ok = true;
    if (lead < 0x80) return 1;
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xbf;  // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        len = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        len = 3;
        if (lead == 0xe0) lo = 0xa0;  // no overlong forms
        if (lead == 0xed) hi = 0x9f;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        len = 4;
        if (lead == 0xf0) lo = 0x90;
        if (lead == 0xf4) hi = 0x8f;  // nothing above U+10FFFF
    }
    ok = false;
    if (len == 0) return 1;
    for (size_t k = 1; k < len; ++k) {
        if (k >= s.size()) return k;
        const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xbf;
        if (b(k) < min || b(k) > max) return k;
    }
    ok = true;
    return len;
}

// Invalid sequences become U+FFFD, as in every other text we show.
std::string valid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    while (!s.empty()) {
        bool ok = false;
        size_t n = utf8_piece(s, ok);
        if (ok)
            out.append(s.substr(0, n));
        else
            out.append("\xEF\xBF\xBD");
        s.remove_prefix(n);
    }
    return out;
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
    std::string body = valid_utf8(text);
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
