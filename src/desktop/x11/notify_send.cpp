// The notification calls wired to the desktop service; kept beside it so the link order holds.
#include <thread>

#include "desktop/notify.h"

namespace vornik {

Status post_notification(std::string_view text) { return post_notification_with(text, send_desktop_notification); }

void notify_in_background(std::string text) {
    std::thread([text = std::move(text)] { (void)post_notification(text); }).detach();
}

}  // namespace vornik
