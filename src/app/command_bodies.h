// The bodies of the commands whose work lives in files of its own (captures, recipe files,
// status, permissions, the AI writer). The handler reads every argument and calls these with
// the values read; an empty body answers that the command is not available. Asynchronous
// bodies run on the shell's blocking pool, synchronous ones on the main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/ai/settings.h"
#include "app/shell.h"
#include "core/recipe.h"

namespace vornik::app {

class App;

struct CommandBodies {
    // Synchronous.
    std::function<CallResult(App&)> snapshot;
    std::function<CallResult(App&)> recipes_list;
    std::function<CallResult(App&, const Recipe& recipe, const std::optional<std::string>& previous)> recipe_save;
    std::function<CallResult(App&, const std::string& name)> recipe_delete;
    std::function<CallResult(App&, const std::string& kind)> allow;
    std::function<CallResult(App&)> ai_status;
    // Asynchronous: blocking work.
    std::function<CallResult(App&, const Recipe& recipe)> export_recipe;
    std::function<CallResult(App&)> import_pick;
    std::function<CallResult(App&)> frame;
    std::function<CallResult(App&, const Rect& rect)> read_box;
    std::function<CallResult(App&, const Rect& rect)> thumb_box;
    std::function<CallResult(App&, const Rect& rect)> color_box;
    std::function<CallResult(App&, const Rect& rect, const std::string& text)> find_text;
    std::function<CallResult(App&, const Recipe& recipe, const Cond& cond)> check_cond;
    std::function<CallResult(App&, const std::string& provider)> ai_models;
    std::function<CallResult(App&, const std::string& text, const ai::Settings& settings,
                             const std::optional<std::string>& key)>
        describe;
};

// Start-up pieces that live in files of their own.
struct AppHooks {
    // The recipe written into a recipes folder that is completely empty.
    std::function<Recipe()> default_recipe;
    // Background threads started at the end of the setup, after the input watch.
    std::function<void(App&)> start_status_pump;
    std::function<void(App&)> start_tray_animator;
};

}  // namespace vornik::app
