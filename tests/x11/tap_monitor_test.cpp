#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "desktop/input_poster.h"
#include "hands_support.h"

namespace vornik {
namespace {

using namespace vornik::testing;

class TapOnX : public ::testing::Test {
protected:
    void SetUp() override {
        tap = shared_tap();
        ASSERT_TRUE(tap->tap_running.load()) << "the input watch did not start";
        // The watch looks at the pointer quickly only while a corner stop is armed: so it sees
        // this warp within a settle.
        tap->set_corner_stop(true);
        xdotool("mousemove 600 500");
        settle();
        tap->set_corner_stop(false);
        tap->panic_latch = false;
        tap->game_frontmost = false;
        while (tap->hotkeys->receive(0ms)) {
        }
    }
    // Lets the watch catch up with what the server already did.
    void settle() { std::this_thread::sleep_for(250ms); }  // more than one pointer poll

    // Starts a recording of the game in front at `window`, as the recording command does.
    void start_recording(Rect window) {
        tap->game_frontmost = true;
        std::lock_guard lock(tap->recording_mutex);
        tap->recording = RecordingState{};
        tap->recording.items.emplace();
        tap->recording.started_ms = tap->now_ms();
        tap->recording.window = window;
        tap->wake_watch();
    }
    // Ends the recording and gives what it caught.
    std::vector<RecordedItem> take_recording() {
        std::vector<RecordedItem> items;
        {
            std::lock_guard lock(tap->recording_mutex);
            items = std::move(*tap->recording.items);
            tap->recording.items.reset();
        }
        tap->game_frontmost = false;
        return items;
    }

    std::shared_ptr<TapState> tap;
};

TEST_F(TapOnX, OtherProgramsInputIsTheUsers) {
    uint64_t before = tap->last_input_ms;
    xdotool("mousemove_relative 40 0");
    EXPECT_TRUE(wait_until([&] { return tap->last_input_ms > before; })) << "a move of 40 points is input";
    before = tap->last_input_ms;
    std::this_thread::sleep_for(20ms);
    xdotool("key F9");
    EXPECT_TRUE(wait_until([&] { return tap->last_input_ms > before; }));
}

TEST_F(TapOnX, AWarpIsInputWhileIdleToo) {
    // A warp makes no raw event: only the pointer's place, looked at slowly while idle, tells of
    // it. Once the slow look has found the pointer where SetUp put it, a warp away is input.
    std::this_thread::sleep_for(700ms);
    uint64_t before = tap->last_input_ms;
    xdotool("mousemove 900 700");
    EXPECT_TRUE(wait_until([&] { return tap->last_input_ms > before; }, 3s));
}

TEST_F(TapOnX, OurOwnInputIsNot) {
    auto backend = open_input_backend();
    ASSERT_TRUE(backend) << backend.error();
    InputPoster poster(std::move(*backend), tap, [](Duration) {});
    settle();
    uint64_t before = tap->last_input_ms;
    Rect screen{0, 0, 1280, 1024};
    ASSERT_TRUE(poster.perform(input::KeyDown{"f5"}, screen));
    ASSERT_TRUE(poster.perform(input::KeyUp{"f5"}, screen));
    ASSERT_TRUE(poster.perform(input::MoveTo{0.2, 0.2}, screen));
    ASSERT_TRUE(poster.perform(input::MoveBy{30, 30}, screen));
    ASSERT_TRUE(poster.perform(input::Scroll{-2}, screen));
    ASSERT_TRUE(poster.perform(input::Type{"k"}, screen));
    // On a loaded machine the watch may need longer than a settle to see every event come back.
    wait_until([&] { return tap->posted.size() == 0; });
    settle();
    EXPECT_EQ(tap->last_input_ms, before);
    EXPECT_EQ(tap->posted.size(), 0u) << "every posted event came back and was claimed";
}

TEST_F(TapOnX, HeldKeysKeepIdleAtZero) {
    xdotool("keydown w");
    settle();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(tap->idle_ms(), 0u);
    xdotool("keyup w");
    settle();
    std::this_thread::sleep_for(450ms);
    EXPECT_GE(tap->idle_ms(), 400u);
}

TEST_F(TapOnX, HotkeysReachTheChannel) {
    xdotool("key ctrl+alt+p");
    xdotool("key ctrl+alt+shift+r");
    xdotool("key ctrl+alt+x");
    std::vector<HotkeyAction> got;
    for (int i = 0; i < 3; ++i)
        if (auto a = tap->hotkeys->receive(2s)) got.push_back(*a);
    EXPECT_EQ(got, (std::vector<HotkeyAction>{HotkeyAction::Primary, HotkeyAction::Record, HotkeyAction::Stop}));
}

TEST_F(TapOnX, ThePointerInACornerLatchesTheStopOnlyWhileArmed) {
    xdotool("mousemove 0 0");
    settle();
    EXPECT_FALSE(tap->panic_latch.load());
    xdotool("mousemove 600 500");
    tap->set_corner_stop(true);
    xdotool("mousemove 1279 1023");
    EXPECT_TRUE(wait_until([&] { return tap->panic_latch.load(); }, 2s));
    tap->set_corner_stop(false);
}

TEST_F(TapOnX, EveryMonitorHasItsCorners) {
    // A second monitor over the right half of the screen: its top-left corner is in the middle
    // of the screen's top edge.
    ASSERT_TRUE(std::system("xrandr --setmonitor vornik-right 640/170x1024/270+640+0 none >/dev/null 2>&1") == 0);
    tap->set_corner_stop(true);
    xdotool("mousemove 640 2");
    bool latched = wait_until([&] { return tap->panic_latch.load(); }, 2s);
    tap->set_corner_stop(false);
    EXPECT_EQ(std::system("xrandr --delmonitor vornik-right >/dev/null 2>&1"), 0);
    EXPECT_TRUE(latched);
    tap->panic_latch = false;
    tap->set_corner_stop(true);
    xdotool("mousemove 600 500");
    xdotool("mousemove 640 2");
    settle();
    EXPECT_FALSE(tap->panic_latch.load()) << "without that monitor the middle of an edge is no corner";
    tap->set_corner_stop(false);
}

// A look against the screen's edge, or in a game that holds the cursor still: the pointer does
// not move, the mouse does.
TEST_F(TapOnX, ARightDragAgainstTheScreenEdgeIsALook) {
    start_recording({0, 0, 1280, 1024});
    xdotool("mousemove 1279 500");
    settle();
    xdotool("mousedown 3");
    xdotool("mousemove_relative 20 0");
    std::this_thread::sleep_for(40ms);
    xdotool("mousemove_relative 20 -5");
    settle();
    xdotool("mouseup 3");
    settle();
    std::vector<RecordedItem> items = take_recording();
    ASSERT_FALSE(items.empty());
    auto* look = std::get_if<recorded::Look>(&items.back().v);
    ASSERT_NE(look, nullptr) << "a drag of 40 points at the edge is a look, not a release";
    EXPECT_EQ(look->dx, 40);
    EXPECT_EQ(look->dy, -5);
    xdotool("mousemove 600 500");
}

// The watch follows the focus from one application to another without being asked.
TEST_F(TapOnX, TheFrontFollowsTheFocus) {
    auto one = start_target({});
    auto two = start_target({"--class", "Other", "--geometry", "300x200+800+600"});
    const char* how = with_wm() ? "windowactivate" : "windowfocus";
    for (int round = 0; round < 3; ++round) {
        for (const TargetProcess* t : {&one, &two}) {
            ASSERT_TRUE(xdotool(fmt::format("{} --sync {}", how, t->window())));
            EXPECT_TRUE(wait_until([&] { return tap->front_pid.load() == t->pid(); }, 3s))
                << "round " << round << ": " << tap->front_pid.load() << " in front instead of " << t->pid();
        }
    }
}

// An X server of the test's own, stopped when the test ends however it ends.
class OwnServer {
public:
    explicit OwnServer(std::vector<std::string> args) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 3);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        args.insert(args.begin(), {"Xvfb", "-displayfd", "3", "-nolisten", "tcp"});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "Xvfb", &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        std::string number;
        char ch;
        while (pid_ > 0 && read(out[0], &ch, 1) == 1 && ch != '\n') number.push_back(ch);
        close(out[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~OwnServer() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;
    // Empty when the server did not start.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Without RandR the display list is the root window, and asking for it costs the watch nothing.
TEST(TapWithoutRandr, TheWatchKeepsRunningAndSeesOneDisplay) {
    OwnServer server({"-extension", "RANDR", "-screen", "0", "640x480x24"});
    ASSERT_FALSE(server.display().empty());
    auto monitor = open_input_monitor_on(server.display().c_str());
    ASSERT_TRUE(monitor) << monitor.error();
    auto displays = (*monitor)->displays();
    ASSERT_TRUE(displays) << displays.error();
    EXPECT_EQ(*displays, (std::vector<Rect>{{0, 0, 640, 480}}));
    EXPECT_TRUE((*monitor)->next(10ms)) << "the connection is still there";
}

// The watch's alarm ends its wait, however long, and is taken so the next wait waits.
TEST_F(TapOnX, TheAlarmEndsTheWatchsWait) {
    auto monitor = open_input_monitor();
    ASSERT_TRUE(monitor) << monitor.error();
    InputMonitor& m = **monitor;
    m.set_pointer_poll(std::chrono::hours(1));
    WatchAlarm alarm;
    m.wake_with(alarm.fd());
    // Its first answers tell of the front; then it would wait for the whole minute.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(m.next(0ms));
    alarm.ring_in(100ms);
    auto t0 = std::chrono::steady_clock::now();
    // A window of an earlier test going away may be told first; the wait that ends with nothing
    // is the alarm's.
    for (;;) {
        MonitorRead r = m.next(std::chrono::minutes(1));
        ASSERT_TRUE(r) << r.error();
        if (!*r) break;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s) << "the alarm, not the minute, ended the wait";
    pollfd p{alarm.fd(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "the alarm was taken";
}

TEST_F(TapOnX, ARecordingOfXdotoolInput) {
    Rect window{100, 100, 800, 600};
    start_recording(window);
    // The watch takes up the recording's quick pointer pace when its alarm wakes it, and a warp
    // makes no raw event: each step waits longer than one poll.
    std::this_thread::sleep_for(150ms);
    xdotool("mousemove 500 400");
    std::this_thread::sleep_for(150ms);
    xdotool("click 1");
    xdotool("key space");
    xdotool("keydown w");
    xdotool("keyup w");
    xdotool("click 5");
    settle();
    std::vector<RecordedItem> items = take_recording();
    std::vector<std::string> kinds;
    for (const RecordedItem& it : items) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, recorded::Move>) {
                    if (kinds.empty() || kinds.back() != "move") kinds.push_back("move");
                } else if constexpr (std::is_same_v<T, recorded::Press>) {
                    kinds.push_back(fmt::format("press {} {:.3f} {:.3f}", v.button, v.x, v.y));
                } else if constexpr (std::is_same_v<T, recorded::Release>) {
                    kinds.push_back(fmt::format("release {}", v.button));
                } else if constexpr (std::is_same_v<T, recorded::KeyDown>) {
                    kinds.push_back("down " + v.name);
                } else if constexpr (std::is_same_v<T, recorded::KeyUp>) {
                    kinds.push_back("up " + v.name);
                } else if constexpr (std::is_same_v<T, recorded::Scroll>) {
                    kinds.push_back(fmt::format("scroll {}", v.dy));
                } else {
                    kinds.push_back("look");
                }
            },
            it.v);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"move", "press 0 0.500 0.500", "release 0", "down space", "up space",
                                               "down w", "up w", "scroll -1"}));
}

}  // namespace
}  // namespace vornik
