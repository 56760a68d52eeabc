// Import and export through a real zenity under the window manager: xdotool types the path
// into the dialog and confirms it, or presses Escape.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "../app/temp_folder.h"
#include "app/child_process.h"
#include "app/file_dialog.h"
#include "app/recipe_exchange.h"
#include "core/recipe_json.h"

namespace vornik::app {
namespace {

using namespace std::chrono_literals;

// GTK starts slowly on a loaded machine.
constexpr auto kDialogPatience = 60s;

std::optional<std::string> xdotool(std::vector<std::string> args) {
    auto run = run_with_timeout({"xdotool", std::move(args), std::nullopt}, std::nullopt, 20s);
    if (!run || !run->success) return std::nullopt;
    return run->out;
}

// The dialog's window, once it is shown; then it has the keyboard focus.
bool focus_dialog(const std::string& title) {
    auto deadline = std::chrono::steady_clock::now() + kDialogPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        auto found = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
        if (found && !found->empty()) {
            std::string id = found->substr(0, found->find('\n'));
            if (xdotool({"windowactivate", "--sync", id})) {
                // The chooser's entry takes keys once the dialog has painted.
                std::this_thread::sleep_for(300ms);
                return true;
            }
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

template <class T>
bool finished(std::future<T>& f) {
    return f.wait_for(kDialogPatience) == std::future_status::ready;
}

// Return confirms the typed path, unless it came while the chooser was still completing it:
// then it is pressed again.
template <class T>
bool confirm(std::future<T>& f) {
    for (int i = 0; i < 10; ++i) {
        if (!xdotool({"key", "Return"})) return false;
        if (f.wait_for(2s) == std::future_status::ready) return true;
    }
    return false;
}

// Closes the dialog if a failed test left it open, so the thread waiting for it ends. Declared
// after the future, it runs before the future's destructor waits.
struct DialogCloser {
    std::string title;
    ~DialogCloser() {
        if (auto found = xdotool({"search", "--name", "^" + title + "$"}); found && !found->empty())
            xdotool({"windowkill", found->substr(0, found->find('\n'))});
    }
};

class Zenity : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv(kDialogProgramVariable);
        // No accessibility bus in the test session: GTK would wait for it.
        setenv("NO_AT_BRIDGE", "1", 1);
        recipe.name = "Farm loop";
        recipe.steps.push_back(step::Jump{});
    }
    testing::TempFolder dir;
    Recipe recipe;
};

TEST_F(Zenity, ExportsToTheTypedPathAndImportsItBack) {
    auto exporting = std::async(std::launch::async, [&] { return export_recipe(run_file_dialog, recipe); });
    DialogCloser save_closer{"Save recipe"};
    ASSERT_TRUE(focus_dialog("Save recipe"));
    std::string path = (dir / "exported.json").string();
    ASSERT_TRUE(xdotool({"key", "ctrl+a"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "10", path}));
    ASSERT_TRUE(confirm(exporting));
    auto exported = exporting.get();
    ASSERT_TRUE(exported) << exported.error();
    EXPECT_EQ(*exported, json::Value(true));
    EXPECT_EQ(dir.read("exported.json"), recipe_to_json_pretty(recipe));

    auto importing = std::async(std::launch::async, [] { return import_pick(run_file_dialog); });
    DialogCloser open_closer{"Choose a recipe"};
    ASSERT_TRUE(focus_dialog("Choose a recipe"));
    ASSERT_TRUE(xdotool({"key", "ctrl+l"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "10", path}));
    ASSERT_TRUE(confirm(importing));
    auto imported = importing.get();
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ(*imported, json::Value(json::Object{{"other_app", nullptr}, {"recipe", recipe_to_value(recipe)}}));
}

TEST_F(Zenity, EscapeCancels) {
    auto exporting = std::async(std::launch::async, [&] { return export_recipe(run_file_dialog, recipe); });
    DialogCloser save_closer{"Save recipe"};
    ASSERT_TRUE(focus_dialog("Save recipe"));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(finished(exporting));
    auto exported = exporting.get();
    ASSERT_TRUE(exported) << exported.error();
    EXPECT_EQ(*exported, json::Value(false));

    auto importing = std::async(std::launch::async, [] { return import_pick(run_file_dialog); });
    DialogCloser open_closer{"Choose a recipe"};
    ASSERT_TRUE(focus_dialog("Choose a recipe"));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(finished(importing));
    auto imported = importing.get();
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ(*imported, json::Value(nullptr));
}

}  // namespace
}  // namespace vornik::app
