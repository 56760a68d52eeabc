#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "desktop/notify.h"
#include "hands_support.h"

namespace vornik {
namespace {

using namespace vornik::testing;

std::string run(const char* command) {
    std::string out;
    if (FILE* p = popen(command, "r")) {
        char buf[4096];
        while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// dunst shows at most a few banners at once and queues the rest; both count as arrived.
int shown_or_waiting() {
    return std::stoi("0" + run("dunstctl count displayed")) + std::stoi("0" + run("dunstctl count waiting")) +
           std::stoi("0" + run("dunstctl count history"));
}

TEST(NotifyOnDbus, ANotificationReachesTheDaemon) {
    int before = shown_or_waiting();
    auto posted = post_notification(std::string("Run finished: <b>5</b> & done\0!", 32));
    ASSERT_TRUE(posted) << posted.error();
    EXPECT_TRUE(wait_until([&] { return shown_or_waiting() > before; }, 3s));
    std::string history = run("dunstctl close-all; sleep 0.2; dunstctl history");
    EXPECT_NE(history.find("Vornik"), std::string::npos) << history;
    // dunst reads markup, so the text goes escaped and shows as written.
    EXPECT_NE(history.find("Run finished: &lt;b&gt;5&lt;/b&gt; &amp; done!"), std::string::npos) << history;
}

}  // namespace
}  // namespace vornik
