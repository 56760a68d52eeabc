// The window queries against a real X server and the stand-in target, with openbox and without
// a window manager (VORNIK_TEST_WM tells which).
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "../target/target_process.h"
#include "desktop/diagnostics.h"
#include "desktop/windows.h"
#include "desktop/x11/x11_platform.h"

namespace vornik {
namespace {

using testing::start_target;
using testing::TargetProcess;
using testing::with_wm;
using testing::wait_until;

const std::vector<std::string> kRoblox{"Roblox"};

class WindowLookup : public ::testing::Test {
protected:
    PlatformWindows& x = x11::x11_windows();

    std::optional<WindowInfo> game() { return find_game_window(x, kRoblox); }
    // The window manager maps, moves and forgets windows a moment after the client asked.
    bool game_is(int32_t window_id) {
        bool found = wait_until([&] {
            auto g = game();
            return g && g->window_id == window_id;
        });
        if (!found) {
            for (const WindowInfo& w : x.list_windows(false))
                ADD_FAILURE() << "window " << w.window_id << " " << w.owner_name << " pid " << w.pid << " layer "
                              << w.layer << " " << w.bounds.x << "," << w.bounds.y << " " << w.bounds.w << "x"
                              << w.bounds.h;
        }
        return found;
    }
};

TEST_F(WindowLookup, FindsTheTargetByNameWithBoundsAndPid) {
    auto t = start_target({"--geometry", "640x400+150+120"});
    ASSERT_TRUE(game_is(int32_t(t.window())));
    auto g = *game();
    EXPECT_EQ(g.owner_name, "Roblox");
    EXPECT_EQ(g.pid, t.pid());
    EXPECT_EQ(g.layer, 0);
    EXPECT_EQ(g.bounds.w, 640);
    EXPECT_EQ(g.bounds.h, 400);
    if (with_wm()) {
        // The frame's corner goes where the client asked; the client area lies inside it.
        EXPECT_GE(g.bounds.x, 150);
        EXPECT_LE(g.bounds.x, 170);
        EXPECT_GE(g.bounds.y, 120);
        EXPECT_LE(g.bounds.y, 160);
    } else {
        EXPECT_EQ(g.bounds.x, 150);
        EXPECT_EQ(g.bounds.y, 120);
    }
    Rect before = g.bounds;
    ASSERT_TRUE(t.cue("move 300 260"));
    EXPECT_TRUE(wait_until([&] {
        auto moved = game();
        return moved && moved->bounds.x == before.x + 150 && moved->bounds.y == before.y + 140;
    }));
    EXPECT_EQ(find_game_pid(x, kRoblox), t.pid());
}

TEST_F(WindowLookup, NamesDifferingOnlyInAsciiCaseMatch) {
    auto t = start_target({"--class", "ROBLOX"});
    EXPECT_TRUE(game_is(int32_t(t.window())));
    EXPECT_FALSE(find_game_window(x, std::vector<std::string>{"Robloxx"}));
    EXPECT_FALSE(find_game_pid(x, std::vector<std::string>{"Rob"}));
}

TEST_F(WindowLookup, PidComesFromTheServerWhenTheWindowDoesNotSayIt) {
    auto t = start_target({"--no-pid"});
    ASSERT_TRUE(game_is(int32_t(t.window())));
    EXPECT_EQ(game()->pid, t.pid());
}

TEST_F(WindowLookup, TooSmallWindowIsNoGameWindowButItsPidIsFound) {
    auto narrow = start_target({"--geometry", "199x300+10+10"});
    ASSERT_TRUE(wait_until([&] { return find_game_pid(x, kRoblox) == narrow.pid(); }));
    EXPECT_FALSE(game());
    auto exact = start_target({"--geometry", "200x150+400+10"});
    EXPECT_TRUE(game_is(int32_t(exact.window())));
}

TEST_F(WindowLookup, LargestWindowOfTheTargetWins) {
    auto big = start_target({"--geometry", "500x400+10+10"});
    auto small = start_target({"--geometry", "300x200+600+10"});
    ASSERT_TRUE(wait_until([&] { return find_game_pid(x, kRoblox).has_value(); }));
    EXPECT_TRUE(game_is(int32_t(big.window())));
}

TEST_F(WindowLookup, HiddenTargetHasNoGameWindowButItsPidIsFound) {
    auto t = start_target({});
    ASSERT_TRUE(game_is(int32_t(t.window())));
    // With a window manager the target minimises; without one it can only unmap.
    ASSERT_TRUE(t.cue(with_wm() ? "iconify" : "unmap"));
    EXPECT_TRUE(wait_until([&] { return !game(); }));
    EXPECT_EQ(find_game_pid(x, kRoblox), t.pid());
    auto all = x.list_windows(false);
    EXPECT_TRUE(std::ranges::any_of(all, [&](const WindowInfo& w) { return w.window_id == int32_t(t.window()); }));
}

TEST_F(WindowLookup, ClosedTargetIsGone) {
    auto t = start_target({});
    ASSERT_TRUE(game_is(int32_t(t.window())));
    t.stop();
    EXPECT_TRUE(wait_until([&] { return !game() && !find_game_pid(x, kRoblox); }));
}

TEST_F(WindowLookup, FrontmostApplicationFollowsActivation) {
    auto game_proc = start_target({"--geometry", "400x300+50+50"});
    auto other = start_target({"--class", "Other", "--geometry", "400x300+100+100"});
    ASSERT_TRUE(game_is(int32_t(game_proc.window())));
    if (with_wm()) {
        // openbox gives the focus to the newest window.
        EXPECT_TRUE(wait_until([&] { return front_app_pid(x) == other.pid(); }));
    }
    ASSERT_TRUE(activate_app(x, game_proc.pid()));
    EXPECT_TRUE(wait_until([&] { return front_app_pid(x) == game_proc.pid(); }));
    ASSERT_TRUE(activate_app(x, other.pid()));
    EXPECT_TRUE(wait_until([&] { return front_app_pid(x) == other.pid(); }));
}

TEST_F(WindowLookup, ActivationBringsBackAHiddenTarget) {
    auto t = start_target({});
    ASSERT_TRUE(game_is(int32_t(t.window())));
    // Minimised under a window manager; without one, simply unmapped.
    ASSERT_TRUE(t.cue(with_wm() ? "iconify" : "unmap"));
    ASSERT_TRUE(wait_until([&] { return !game(); }));
    ASSERT_TRUE(activate_app(x, t.pid()));
    EXPECT_TRUE(game_is(int32_t(t.window())));
    EXPECT_TRUE(wait_until([&] { return front_app_pid(x) == t.pid(); }));
}

TEST_F(WindowLookup, RunningApplicationsListTheTargetsOnce) {
    auto a = start_target({"--geometry", "400x300+0+0"});
    auto b = start_target({"--geometry", "400x300+450+0"});
    auto c = start_target({"--class", "apple", "--geometry", "100x100+0+500"});  // too small to count
    std::vector<RunningApp> apps;
    ASSERT_TRUE(wait_until([&] {
        apps = list_running_apps(x);
        return std::ranges::count_if(apps, [](const RunningApp& r) { return r.name == "Roblox"; }) == 1 &&
               std::ranges::count_if(apps, [](const RunningApp& r) { return r.name == "apple"; }) == 1;
    }));
    // Those with a usable window come first, whatever their names.
    auto roblox = std::ranges::find(apps, RunningApp{"Roblox", true});
    auto apple = std::ranges::find(apps, RunningApp{"apple", false});
    ASSERT_NE(roblox, apps.end());
    ASSERT_NE(apple, apps.end());
    EXPECT_LT(roblox, apple);
}

// Whether the server has the window as a child of the root, or a window manager framed it.
bool on_root(uint32_t window) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    const bool top = tree && tree->parent == root;
    std::free(tree);
    xcb_disconnect(c);
    return top;
}

// The program remembers the window manager it saw last; one that starts or quits while it runs
// must change how windows are listed, or the target (reparented into a frame, or back) is lost.
TEST_F(WindowLookup, AWindowManagerThatStartsOrQuitsLaterIsNoticed) {
    if (with_wm()) GTEST_SKIP() << "needs a session that starts without a window manager";
    auto t = start_target({"--geometry", "500x300+40+40"});
    ASSERT_TRUE(game_is(int32_t(t.window())));

    const pid_t wm = fork();
    ASSERT_GE(wm, 0);
    if (wm == 0) {
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Managed: the target now sits in a frame, so only the window manager's list still has it;
    // activation goes through the window manager too.
    ASSERT_TRUE(wait_until([&] { return !on_root(t.window()); }));
    EXPECT_TRUE(wait_until([&] {
        auto g = game();
        return g && g->window_id == int32_t(t.window()) && activate_app(x, t.pid()) &&
               front_app_pid(x) == t.pid();
    }));
    auto other = start_target({"--class", "Other", "--geometry", "300x200+600+40"});
    ASSERT_TRUE(wait_until([&] { return activate_app(x, other.pid()) && front_app_pid(x) == other.pid(); }));

    kill(wm, SIGTERM);
    int status = 0;
    waitpid(wm, &status, 0);
    // Gone: the clients are back on the root, listed without a window manager again.
    ASSERT_TRUE(wait_until([&] { return on_root(t.window()); }));
    EXPECT_TRUE(game_is(int32_t(t.window())));
    ASSERT_TRUE(activate_app(x, t.pid()));
    EXPECT_TRUE(wait_until([&] { return front_app_pid(x) == t.pid(); }));
}

TEST_F(WindowLookup, PermissionsAndDiagnostics) {
    auto t = start_target({});
    ASSERT_TRUE(game_is(int32_t(t.window())));
    ASSERT_TRUE(activate_app(x, t.pid()));
    ASSERT_TRUE(wait_until([&] { return front_app_pid(x) == t.pid(); }));
    EXPECT_EQ(check_permissions(x), (Permissions{true, true, true}));
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string expected = fmt::format(
        "pid {}, responsible {}\nexe {}\n"
        "Permissions {{ accessibility: true, input_monitoring: true, screen_recording: true }}\n"
        "post events true\nfront pid Some({})\n",
        getpid(), getppid(), exe, t.pid());
    EXPECT_EQ(diagnostics_text(x), expected);
}

}  // namespace
}  // namespace vornik
