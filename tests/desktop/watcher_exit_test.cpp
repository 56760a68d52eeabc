// A process that exits while a live watcher is in the middle of a pass: exit waits for the pass
// instead of destroying what the watcher uses under it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "desktop/live_watcher.h"

namespace vornik {
namespace {

using namespace std::chrono_literals;

// Window lookups that take a while and notice when their object has been destroyed (as the
// process-wide X11 objects are by exit()): a lookup that outlives it ends the process with 3.
struct SlowWindows final : PlatformWindows {
    std::atomic<bool> gone{false};
    std::atomic<bool> looking{false};
    ~SlowWindows() override {
        gone = true;
        std::this_thread::sleep_for(300ms);  // time for a lookup still running to see it
    }
    std::vector<WindowInfo> list_windows(bool) override {
        looking = true;
        std::this_thread::sleep_for(150ms);
        if (gone) _exit(3);
        return {};
    }
    std::optional<int32_t> focused_app_pid() override { return std::nullopt; }
    bool activate_window(int32_t) override { return false; }
    Permissions permissions() override { return {}; }
    bool can_post_events() override { return false; }
    ProcessFacts own_process() override { return {}; }
};

struct NoCapture final : PlatformCapture {
    Result<Image> capture_window(int32_t) override { return std::unexpected(std::string(kCaptureFailed)); }
};

void exit_during_a_pass() {
    // Made before the first watcher starts, as the program's platform objects are: exit
    // destroys it after its own wait for the watchers.
    static SlowWindows windows;
    static NoCapture capture;
    auto live = std::make_shared<LiveState>();
    start_live_watcher({"Roblox"}, live, WatcherPlatform{&windows, &capture, {}, {}, {}}, [] { return Instant{0}; });
    while (!windows.looking) std::this_thread::sleep_for(1ms);
    std::exit(0);  // the host is still alive: only the exit ends the watcher
}

TEST(LiveWatcherExit, ExitWaitsForAWatcherInTheMiddleOfAPass) {
    // A fresh process that runs only this, so no earlier watcher has set up the exit wait.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit_during_a_pass(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vornik
