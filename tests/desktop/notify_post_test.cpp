#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "desktop/notify.h"

namespace vornik {
namespace {

TEST(Notify, PostsTitledVornikWithoutNulsAndAFreshId) {
    std::vector<DesktopNotification> sent;
    NotificationSender send = [&](const DesktopNotification& n, std::chrono::milliseconds service,
                                  std::chrono::milliseconds post) -> std::expected<void, NotifyFailure> {
        EXPECT_EQ(service, std::chrono::seconds(60));
        EXPECT_EQ(post, std::chrono::seconds(5));
        sent.push_back(n);
        return {};
    };
    ASSERT_TRUE(post_notification_with(std::string("a\0b\0", 4), send));
    ASSERT_TRUE(post_notification_with("a", send));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].title, "Vornik");
    EXPECT_EQ(sent[0].body, "ab");
    EXPECT_TRUE(sent[0].id.starts_with("vornik-"));
    EXPECT_NE(sent[0].id, sent[1].id);
}

TEST(Notify, InvalidUtf8IsReplacedBeforeItIsSent) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"Gold: 5 \xC3\xA9 \xF0\x9F\x98\x80", "Gold: 5 \xC3\xA9 \xF0\x9F\x98\x80"},  // valid text stays
        {"a\xFF" "b", "a" + fffd + "b"},                    // a byte that never starts a character
        {"a\xC3", "a" + fffd},                              // cut short at the end
        {"\xE2\x82" "x", fffd + "x"},                      // cut short: the known start is one piece
        {"\xC0\xAF", fffd + fffd},                         // an overlong form
        {"\xED\xA0\x80", fffd + fffd + fffd},             // a surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // above U+10FFFF
        {std::string("\x80\0z", 3), fffd + "z"},           // a lone continuation byte, a NUL
    };
    for (const Case& c : cases) {
        std::string body;
        auto r = post_notification_with(c.in, [&](const DesktopNotification& n, auto&&...)
                                                   -> std::expected<void, NotifyFailure> {
            body = n.body;
            return {};
        });
        ASSERT_TRUE(r);
        EXPECT_EQ(body, c.out) << c.in;
    }
}

TEST(Notify, FailuresBecomeTheUsersSentences) {
    struct Case {
        NotifyFailure failure;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{NotifyFailureKind::Unavailable, "The name is not activatable"}, kNotificationsOff},
        {{NotifyFailureKind::NoAnswer, "Timeout was reached"}, "macOS didn’t answer"},
        {{NotifyFailureKind::Refused, "Too many notifications"}, "Too many notifications"},
    };
    for (const Case& c : cases) {
        auto r = post_notification_with("x", [&](auto&&...) -> std::expected<void, NotifyFailure> {
            return std::unexpected(c.failure);
        });
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.expected);
    }
}

TEST(Notify, PostsAreMadeOneAtATime) {
    std::atomic<int> inside{0}, most{0};
    NotificationSender slow = [&](auto&&...) -> std::expected<void, NotifyFailure> {
        int now = ++inside;
        most = std::max(most.load(), now);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        --inside;
        return {};
    };
    std::thread a([&] { (void)post_notification_with("a", slow); });
    std::thread b([&] { (void)post_notification_with("b", slow); });
    a.join();
    b.join();
    EXPECT_EQ(most.load(), 1);
}

}  // namespace
}  // namespace vornik
