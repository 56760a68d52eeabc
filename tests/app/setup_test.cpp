// Start-up and the shell's events: the target name, the recipes folder and its default recipe,
// diagnostics, closing and reopening the main window, the tray menu, hotkeys and quitting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "app/hotkeys.h"
#include "app/run_control.h"
#include "app/setup.h"
#include "app_fixture.h"

namespace vornik::app::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/vornik-app-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string file_text(const fs::path& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        while (size_t n = std::fread(buf, 1, sizeof buf, f)) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

Recipe fake_default() { return recipe_from(R"({"name":"Anti-idle jump","steps":[{"kind":"jump"}]})"); }

TEST(TargetName, FromTheEnvironment) {
    EXPECT_EQ(read_target_name(nullptr), "Roblox");
    EXPECT_EQ(read_target_name("Notepad"), "Notepad");
    EXPECT_EQ(read_target_name(""), "");
    EXPECT_EQ(read_target_name("  spaced "), "  spaced ");
    EXPECT_EQ(read_target_name("Café"), "Café");
    EXPECT_EQ(read_target_name("bad\xff"), "Roblox");
    EXPECT_EQ(read_target_name("\xc0\xaf"), "Roblox");        // an overlong form
    EXPECT_EQ(read_target_name("\xed\xa0\x80"), "Roblox");    // a surrogate
}

TEST(RecipesFolder, TheDefaultRecipeGoesOnlyIntoAnEmptyFolder) {
    TempDir tmp;
    fs::path recipes = tmp.path / "data" / "recipes";
    ASSERT_TRUE(prepare_recipes_folder(recipes, fake_default));
    EXPECT_THAT(entries(recipes), ElementsAre("anti-idle-jump.json"));
    EXPECT_EQ(file_text(recipes / "anti-idle-jump.json"), recipe_to_json_pretty(fake_default()));
    // A second start leaves the folder alone.
    fs::remove(recipes / "anti-idle-jump.json");

    const std::function<void(const fs::path&)> others[] = {
        [](const fs::path& d) { std::ofstream(d / "notes.txt") << "x"; },
        [](const fs::path& d) { std::ofstream(d / ".hidden") << "x"; },
        [](const fs::path& d) { fs::create_directory(d / "sub"); },
    };
    for (const auto& put : others) {
        fs::remove_all(recipes);
        fs::create_directories(recipes);
        put(recipes);
        auto before = entries(recipes);
        ASSERT_TRUE(prepare_recipes_folder(recipes, fake_default));
        EXPECT_EQ(entries(recipes), before);
    }
}

TEST(RecipesFolder, AFolderThatCannotBeMadeEndsTheSetup) {
    TempDir tmp;
    std::ofstream(tmp.path / "file") << "x";
    auto r = prepare_recipes_folder(tmp.path / "file" / "recipes", fake_default);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Not a directory");
}

struct ApplicationTest : ::testing::Test {
    TempDir tmp;
    FakeShell shell;
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    VirtualThreads threads;
    std::shared_ptr<TapState> tap = std::make_shared<TapState>();
    std::unique_ptr<Application> application;

    void SetUp() override {
        shell.data = tmp.path / "data";
        shell.logs = tmp.path / "state" / "logs";
        // One list for what the shell builds and what the desktop starts: the order of the setup.
        shell.built = &desktop->started;
        Application::Inputs in;
        in.target = "Roblox";
        in.tap = tap;
        in.env = threads.env(desktop);
        in.hooks.default_recipe = fake_default;
        in.hooks.start_status_pump = [this](App&) { desktop->started.push_back("status_pump"); };
        in.hooks.start_tray_animator = [this](App&) { desktop->started.push_back("tray_animator"); };
        application = std::make_unique<Application>(std::move(in));
    }
    App& app() { return *application->app(); }
    bool phase_copy_is_idle() { return app().phase_copy.load() == Phase::idle; }
    void set_phase_directly(Phase p) {
        std::lock_guard lock(app().run_mutex);
        app().run_state.phase = p;
    }
};

TEST_F(ApplicationTest, SetupMakesTheFoldersWritesDiagnosticsAndStartsTheBackground) {
    Call early{"snapshot", json::Value(json::Object{}), [](CallResult) {}};
    EXPECT_FALSE(application->handle_call(early));  // no state before the setup
    ASSERT_TRUE(application->setup(shell));
    EXPECT_THAT(entries(shell.data / "recipes"), ElementsAre("anti-idle-jump.json"));
    EXPECT_EQ(fs::status(shell.data).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(file_text(shell.logs / "diagnostics.txt"), "pid: 1\n");
    // The icon and the HUD after the state exists, before the warm-up; the diagnostics before
    // the background threads.
    EXPECT_THAT(desktop->started, ElementsAre("tray", "hud", "warm_up", "diagnostics", "input_watch", "status_pump",
                                              "tray_animator"));
    EXPECT_EQ(threads.pending_threads(), 1u);  // the hotkey loop
    EXPECT_EQ(app().recipes_dir, shell.data / "recipes");
    EXPECT_EQ(app().hud_width.load(), 200u);
    EXPECT_EQ(target_name(app()), "Roblox");
    EXPECT_EQ(app().phase_copy.load(), Phase::idle);
    // A second setup keeps the registered state.
    App* first = application->app();
    ASSERT_TRUE(application->setup(shell));
    EXPECT_EQ(application->app(), first);
}

TEST_F(ApplicationTest, SetupFailsWithoutADataFolderAndIgnoresAMissingLogFolder) {
    shell.logs.clear();
    shell.data.clear();
    EXPECT_EQ(application->setup(shell), std::unexpected(std::string("No data folder")));
    shell.data = tmp.path / "data";
    ASSERT_TRUE(application->setup(shell));
    EXPECT_FALSE(fs::exists(tmp.path / "state"));
}

TEST_F(ApplicationTest, AnIconOrHudThatCannotBeBuiltEndsTheSetupBeforeTheBackgroundStarts) {
    struct Case {
        const char* name;
        std::optional<std::string> tray, hud;
        std::vector<std::string> built;
    };
    const Case cases[] = {
        {"icon", "No menu-bar image \"idle\"", std::nullopt, {}},
        {"hud", std::nullopt, "No HUD window", {"tray"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        shell.tray_failure = c.tray;
        shell.hud_failure = c.hud;
        desktop->started.clear();
        const auto r = application->setup(shell);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.tray ? *c.tray : *c.hud);
        // The folders come first; nothing of the background started.
        EXPECT_THAT(entries(shell.data / "recipes"), ElementsAre("anti-idle-jump.json"));
        EXPECT_EQ(desktop->started, c.built);
        EXPECT_EQ(threads.pending_threads(), 0u);
        EXPECT_FALSE(fs::exists(shell.logs / "diagnostics.txt"));
    }
}

TEST_F(ApplicationTest, CloseHidesAndReopenShowsUnlessARunIsUnderWay) {
    ASSERT_TRUE(application->setup(shell));
    EXPECT_TRUE(application->on_close_requested("main"));
    EXPECT_FALSE(application->on_close_requested("hud"));
    EXPECT_THAT(shell.window_calls, ElementsAre("hide main"));
    shell.window_calls.clear();
    for (Phase p : {Phase::running, Phase::paused, Phase::countdown}) {
        set_phase_directly(p);
        application->on_reopen();
    }
    EXPECT_THAT(shell.window_calls, IsEmpty());
    for (Phase p : {Phase::idle, Phase::armed, Phase::recording}) {
        set_phase_directly(p);
        application->on_reopen();
    }
    EXPECT_EQ(shell.window_calls.size(), 6u);
    EXPECT_EQ(shell.window_calls[0], "show main");
    EXPECT_EQ(shell.window_calls[1], "focus main");
}

TEST_F(ApplicationTest, TrayMenuItems) {
    ASSERT_TRUE(application->setup(shell));
    application->on_tray_menu("primary");
    EXPECT_THAT(shell.take_events(), ElementsAre(notice_event("Pick a recipe first")));
    (void)set_recipe(app(), fake_default());
    application->on_tray_menu("primary");
    application->on_tray_menu("stop");
    EXPECT_THAT(shell.take_events(), ElementsAre(phase_event("armed"), phase_event("idle")));
    application->on_tray_menu("open");
    EXPECT_THAT(shell.window_calls, ElementsAre("show main", "focus main"));
    application->on_tray_menu("quit");
    EXPECT_TRUE(shell.exited);
}

TEST_F(ApplicationTest, HotkeysDriveTheRunControls) {
    ASSERT_TRUE(application->setup(shell));
    handle_hotkey(app(), HotkeyAction::Stop);  // idle: nothing
    handle_hotkey(app(), HotkeyAction::Primary);
    EXPECT_THAT(shell.take_events(), ElementsAre(notice_event("Pick a recipe first")));
    (void)set_recipe(app(), fake_default());
    handle_hotkey(app(), HotkeyAction::Primary);
    handle_hotkey(app(), HotkeyAction::Primary);
    EXPECT_THAT(shell.take_events(), ElementsAre(phase_event("armed"), phase_event("countdown", "Starting in 3")));
    handle_hotkey(app(), HotkeyAction::Stop);
    EXPECT_THAT(shell.take_events(), ElementsAre(phase_event("idle")));
}

TEST_F(ApplicationTest, TheHotkeyLoopServesTheChannelOnItsThread) {
    ASSERT_TRUE(application->setup(shell));
    (void)set_recipe(app(), fake_default());
    std::atomic<bool> stop{false};
    std::thread loop([&] { hotkey_loop(app(), tap->hotkeys, stop); });
    tap->hotkeys->send(HotkeyAction::Primary);
    for (int i = 0; i < 2000 && phase_copy_is_idle(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    loop.join();
    EXPECT_EQ(app().phase_copy.load(), Phase::armed);
    EXPECT_THAT(shell.take_events(), ElementsAre(phase_event("armed")));
}

// Quitting during a run: Stop, then wait until the run thread has let go of its host.
TEST(QuitDuringARun, WaitsUntilTheRunReleasedEverything) {
    FakeShell shell;
    auto desktop = std::make_shared<FakeDesktop>();
    auto released = std::make_shared<std::atomic<bool>>(false);
    struct SlowHost : fakes::FakeHost {
        std::shared_ptr<std::atomic<bool>> released;
        void sleep_for(Duration d) override {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            FakeHost::sleep_for(d);
        }
        ~SlowHost() override {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // longer than a fixed 150 ms pause
            released->store(true);
        }
    };
    desktop->host_factory = [released](std::vector<std::string>) {
        auto h = std::make_unique<SlowHost>();
        h->released = released;
        return h;
    };
    Application::Inputs in;
    in.target = "Roblox";
    in.tap = std::make_shared<TapState>();
    in.env = real_env(desktop);
    in.start_background = false;
    TempDir tmp;
    shell.data = tmp.path;
    Application application(std::move(in));
    ASSERT_TRUE(application.setup(shell));
    (void)set_recipe(*application.app(), recipe_from(R"({"name":"Hold","steps":[{"kind":"hold","key":"w"},{"kind":"wait","ms":600000}]})"));
    ASSERT_TRUE(start_run(*application.app()));
    for (int i = 0; i < 2000 && shell.take_events().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    application.on_exit_requested();
    EXPECT_TRUE(released->load());
    EXPECT_EQ(current_phase(*application.app()), Phase::idle);
}

TEST(QuitDuringARun, GivesUpAfterOneSecondWhenTheRunDoesNotLetGo) {
    FakeShell shell;
    auto desktop = std::make_shared<FakeDesktop>();
    VirtualThreads threads;  // the run thread never runs
    Application::Inputs in;
    in.target = "Roblox";
    in.tap = std::make_shared<TapState>();
    in.env = threads.env(desktop);
    in.start_background = false;
    TempDir tmp;
    shell.data = tmp.path;
    Application application(std::move(in));
    ASSERT_TRUE(application.setup(shell));
    (void)set_recipe(*application.app(), fake_default());
    ASSERT_TRUE(start_run(*application.app()));
    auto begin = std::chrono::steady_clock::now();
    application.on_exit_requested();
    auto waited = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(waited, std::chrono::milliseconds(1000));
    EXPECT_LT(waited, std::chrono::seconds(10));
}

TEST_F(ApplicationTest, NoRunStartsOnceQuittingBegan) {
    ASSERT_TRUE(application->setup(shell));
    threads.threads.clear();  // the hotkey loop is not needed here
    (void)set_recipe(app(), fake_default());
    ASSERT_TRUE(press_primary(app(), false));
    ASSERT_TRUE(press_primary(app(), false));  // a countdown is under way
    application->on_exit_requested();         // returns at once: no run lives
    threads.run_all();                         // the countdown reaches its end
    EXPECT_EQ(threads.pending_runs(), 0u);
    std::lock_guard lock(app().run_mutex);
    EXPECT_FALSE(app().run_state.control.has_value());
}

}  // namespace
}  // namespace vornik::app::testing
