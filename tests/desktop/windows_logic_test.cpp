// The window queries' own rules, on a scripted window list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/diagnostics.h"
#include "desktop/windows.h"

namespace vornik {
namespace {

struct FakeWindows : PlatformWindows {
    std::vector<WindowInfo> on_screen;  // front to back
    std::vector<WindowInfo> hidden;     // only in the list of all windows
    std::optional<int32_t> focused;
    std::vector<int32_t> activated;
    Permissions perms{true, false, true};
    int32_t own_pid = 1;

    std::vector<WindowInfo> list_windows(bool on_screen_only) override {
        auto all = on_screen;
        if (!on_screen_only) all.insert(all.end(), hidden.begin(), hidden.end());
        return all;
    }
    std::optional<int32_t> focused_app_pid() override { return focused; }
    bool activate_window(int32_t id) override {
        activated.push_back(id);
        return true;
    }
    Permissions permissions() override { return perms; }
    bool can_post_events() override { return perms.accessibility; }
    ProcessFacts own_process() override { return {own_pid, 77, "/opt/vornik/vornik"}; }
};

WindowInfo win(std::string owner, double w, double h, int32_t pid, int32_t id, int32_t layer = 0) {
    return {std::move(owner), {10, 20, w, h}, pid, id, layer};
}

const std::vector<std::string> kRoblox{"Roblox"};

TEST(NameInList, FoldsOnlyAsciiCase) {
    struct Row {
        std::string name;
        std::vector<std::string> list;
        bool found;
    };
    const Row rows[] = {
        {"ROBLOX", {"Roblox"}, true},
        {"roblox", {"Other", "Roblox"}, true},
        {"Roblox ", {"Roblox"}, false},
        {"ÉCOLE", {"école"}, false},  // non-ASCII letters compare exactly
        {"école", {"école"}, true},
        {"Roblox", {}, false},
        {"", {""}, true},
    };
    for (const Row& r : rows) EXPECT_EQ(name_in_list(r.name, r.list), r.found) << r.name;
}

TEST(FindGameWindow, KeepsOrdinaryLargeEnoughWindowsOfTheTarget) {
    FakeWindows fake;
    fake.on_screen = {win("Roblox", 199, 500, 5, 1), win("Roblox", 500, 149, 5, 2), win("Roblox", 900, 900, 5, 3, 1),
                      win("Other", 900, 900, 6, 4)};
    EXPECT_FALSE(find_game_window(fake, kRoblox));
    fake.on_screen.push_back(win("roblox", 200, 150, 5, 5));  // both limits inclusive
    ASSERT_TRUE(find_game_window(fake, kRoblox));
    EXPECT_EQ(find_game_window(fake, kRoblox)->window_id, 5);
}

TEST(FindGameWindow, LargestWinsAndTiesGoToTheLaterOne) {
    FakeWindows fake;
    fake.on_screen = {win("Roblox", 400, 300, 5, 1), win("Roblox", 600, 200, 5, 2), win("Roblox", 300, 300, 5, 3)};
    EXPECT_EQ(find_game_window(fake, kRoblox)->window_id, 2);  // 120000 on equal area: the later
    fake.on_screen.push_back(win("Roblox", 500, 300, 5, 4));
    EXPECT_EQ(find_game_window(fake, kRoblox)->window_id, 4);
}

TEST(FindGamePid, SearchesHiddenWindowsWithoutSizeOrLayerTests) {
    FakeWindows fake;
    fake.on_screen = {win("Other", 800, 600, 6, 1)};
    fake.hidden = {win("Roblox", 10, 10, 7, 2, 3), win("Roblox", 800, 600, 8, 3)};
    EXPECT_FALSE(find_game_window(fake, kRoblox));
    EXPECT_EQ(find_game_pid(fake, kRoblox), 7);
    EXPECT_FALSE(find_game_pid(fake, std::vector<std::string>{"Nothing"}));
}

TEST(FrontAppPid, FallsBackToTheFrontmostOrdinaryWindow) {
    FakeWindows fake;
    fake.on_screen = {win("Panel", 800, 30, 3, 1, 1), win("Editor", 800, 600, 4, 2), win("Roblox", 800, 600, 5, 3)};
    EXPECT_EQ(front_app_pid(fake), 4);
    fake.focused = 5;
    EXPECT_EQ(front_app_pid(fake), 5);
    fake.focused.reset();
    fake.on_screen = {win("Panel", 800, 30, 3, 1, 1)};
    EXPECT_FALSE(front_app_pid(fake));
}

TEST(RunningApps, SortsWithWindowsFirstThenByLowerCaseNameAndDropsRepeats) {
    FakeWindows fake;
    fake.own_pid = 99;
    fake.on_screen = {win("zebra", 400, 300, 10, 1), win("Banana", 400, 300, 11, 2), win("apple", 400, 300, 12, 3),
                      win("Vornik", 400, 300, 99, 4), win("Tiny", 100, 100, 13, 5), win("Dock", 400, 300, 14, 6, 1)};
    fake.hidden = {win("Apple", 400, 300, 15, 7), win("Twin", 400, 300, 16, 8), win("Twin", 400, 300, 17, 9),
                   win("apple", 400, 300, 18, 10), win("zebra", 400, 300, 10, 11)};
    std::vector<RunningApp> expected{{"apple", true},  {"Banana", true}, {"zebra", true},
                                     {"Apple", false}, {"apple", false}, {"Tiny", false}, {"Twin", false}};
    EXPECT_EQ(list_running_apps(fake), expected);
}

TEST(ActivateApp, PrefersTheProcessesVisibleWindowElseItsMinimisedOne) {
    FakeWindows fake;
    fake.on_screen = {win("Roblox", 300, 300, 5, 1), win("Other", 900, 900, 6, 2)};
    fake.hidden = {win("Roblox", 900, 900, 5, 3), win("Roblox", 1900, 900, 5, 4, 2)};
    EXPECT_TRUE(activate_app(fake, 5));
    fake.on_screen.erase(fake.on_screen.begin());
    EXPECT_TRUE(activate_app(fake, 5));
    EXPECT_FALSE(activate_app(fake, 42));
    EXPECT_EQ(fake.activated, (std::vector<int32_t>{1, 3}));
}

TEST(Diagnostics, FiveLinesInTheFixedForm) {
    FakeWindows fake;
    fake.own_pid = 4242;
    fake.focused = 31;
    EXPECT_EQ(diagnostics_text(fake),
              "pid 4242, responsible 77\nexe /opt/vornik/vornik\n"
              "Permissions { accessibility: true, input_monitoring: false, screen_recording: true }\n"
              "post events true\nfront pid Some(31)\n");
    fake.focused.reset();
    fake.perms = {};
    EXPECT_EQ(diagnostics_text(fake),
              "pid 4242, responsible 77\nexe /opt/vornik/vornik\n"
              "Permissions { accessibility: false, input_monitoring: false, screen_recording: false }\n"
              "post events false\nfront pid None\n");
}

}  // namespace
}  // namespace vornik
