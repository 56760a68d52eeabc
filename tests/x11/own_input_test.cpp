// Our own input against a real X server: the watch gives out at once what it has read, so the
// tap claims each posted event while its entry is still in the ledger, and a user's click is
// input when it happens, not when the run's next key wakes the watch.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop/input_poster.h"
#include "desktop/platform_monitor.h"
#include "hands_support.h"

namespace vornik {
namespace {

using namespace std::chrono_literals;
using namespace vornik::testing;

// A client of the test's own, playing another program that posts input.
class Hands {
public:
    Hands() : c_(xcb_connect(nullptr, nullptr)) {
        if (!xcb_connection_has_error(c_)) root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~Hands() { xcb_disconnect(c_); }
    Hands(const Hands&) = delete;
    Hands& operator=(const Hands&) = delete;

    bool ok() const { return root_ != XCB_NONE; }
    void grab() { xcb_grab_server(c_); }
    void ungrab() { xcb_ungrab_server(c_); }
    void warp(int16_t x, int16_t y) { xcb_warp_pointer(c_, XCB_NONE, root_, 0, 0, 0, 0, x, y); }
    void tap_key(uint8_t code) {
        xcb_test_fake_input(c_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    // Returns once the server has done everything asked so far.
    void sync() {
        xcb_generic_error_t* err = nullptr;
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), &err));
        std::free(err);
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_NONE;
};

// The watch asks where the pointer is while the server is held; meanwhile the pointer jumps and a
// key goes down and up. The answer comes after the key's events, which the watch has then read:
// the key reached the tap only when some later event woke the watch, which at the start of a run
// is the run's own first key, so the user's click from seconds before paused the run at once.
TEST(WatchOnX, EventsReadWithThePointersPlaceReachTheTapAtOnce) {
    auto opened = open_input_monitor();
    ASSERT_TRUE(opened) << opened.error();
    InputMonitor& watch = **opened;
    watch.set_pointer_poll(5ms);
    Hands hands;
    ASSERT_TRUE(hands.ok());

    constexpr uint8_t kKey = 71;  // F5: nothing on the test desktop answers it
    std::mutex mutex;
    std::vector<RawKind> keys;
    std::atomic<bool> stop{false}, reader_done{false};
    std::thread reader([&] {
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag = true; }
        } done{reader_done};
        while (!stop) {
            MonitorRead read = watch.next(50ms);
            if (!read) return;
            if (!*read || (**read).detail != kKey) continue;
            if ((**read).kind != RawKind::KeyPress && (**read).kind != RawKind::KeyRelease) continue;
            std::lock_guard lock(mutex);
            keys.push_back((**read).kind);
        }
    });
    auto seen = [&] {
        std::lock_guard lock(mutex);
        return keys.size();
    };

    for (int round = 0; round < 5; ++round) {
        const size_t before = seen();
        hands.grab();
        hands.sync();
        // Long enough for the watch, looking every 5 ms, to ask and wait on the held server.
        std::this_thread::sleep_for(40ms);
        hands.warp(round % 2 ? 600 : 640, 500);
        hands.tap_key(kKey);
        hands.ungrab();
        hands.sync();
        bool got = wait_until([&] { return seen() >= before + 2; }, 3s);
        EXPECT_TRUE(got) << "round " << round << ": the key's events were read but not given out";
        if (!got) break;
    }
    // A stuck watch wakes for the next event only: keys until the reader has ended.
    stop = true;
    for (int i = 0; i < 100 && !reader_done; ++i) {
        hands.tap_key(kKey);
        hands.sync();
        std::this_thread::sleep_for(20ms);
    }
    reader.join();
}

// A run's keys and moves in turn, with the corner stop armed so that the watch also looks at
// the pointer quickly: none of them is the user's, and nothing is left in the ledger.
TEST(OwnInputOnX, InterleavedKeysAndMovesWithThePointerPolledQuicklyAreNeverTheUsers) {
    auto tap = shared_tap();
    ASSERT_TRUE(tap->tap_running.load()) << "the input watch did not start";
    auto backend = open_input_backend();
    ASSERT_TRUE(backend) << backend.error();
    InputPoster poster(std::move(*backend), tap, [](Duration) {});
    tap->set_corner_stop(true);
    // The watch's first quick look may find the pointer where an earlier test warped it, which is
    // input: it comes before the rounds.
    std::this_thread::sleep_for(150ms);
    const Rect screen{0, 0, 1280, 1024};
    int taken_for_the_users = 0;
    for (int round = 0; round < 30 && taken_for_the_users == 0; ++round) {
        const uint64_t before = tap->last_input_ms;
        const double x = 0.3 + 0.01 * round;
        ASSERT_TRUE(poster.perform(input::MoveTo{x, 0.5}, screen));
        ASSERT_TRUE(poster.perform(input::KeyDown{"f5"}, screen));
        ASSERT_TRUE(poster.perform(input::MoveBy{12, 7}, screen));
        ASSERT_TRUE(poster.perform(input::KeyUp{"f5"}, screen));
        ASSERT_TRUE(poster.perform(input::MoveTo{x, 0.3}, screen));
        ASSERT_TRUE(poster.perform(input::KeyDown{"f6"}, screen));
        ASSERT_TRUE(poster.perform(input::KeyUp{"f6"}, screen));
        EXPECT_TRUE(wait_until([&] { return tap->posted.size() == 0; }, 5s))
            << "round " << round << ": " << tap->posted.size() << " posted events never came back";
        // More than one quick pointer look, which would count a place we posted as a warp.
        std::this_thread::sleep_for(120ms);
        if (tap->last_input_ms != before || tap->user_holds_input()) ++taken_for_the_users;
        EXPECT_EQ(tap->last_input_ms, before) << "round " << round;
        EXPECT_FALSE(tap->user_holds_input()) << "round " << round;
    }
    tap->set_corner_stop(false);
}

}  // namespace
}  // namespace vornik
