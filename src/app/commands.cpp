#include "app/commands.h"

#include <fmt/format.h>

#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <utility>

#include "app/command_args.h"
#include "app/recording.h"
#include "app/run_control.h"
#include "core/cleanup.h"
#include "core/warnings.h"

namespace vornik::app {

namespace {

// Answers a call exactly once: a task that is dropped or ends by an exception before it
// answered still gets one rejection.
class Answer {
public:
    explicit Answer(Responder r) : respond_(std::move(r)) {}
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    ~Answer() {
        if (respond_) send(std::unexpected("The command’s task ended before it answered"));
    }
    void send(CallResult r) {
        if (!respond_) return;
        Responder once = std::exchange(respond_, nullptr);
        once(std::move(r));
    }

private:
    Responder respond_;
};

CallResult null_reply() { return CallResult(std::in_place); }  // a default value is null

CallResult from_outcome(const Outcome& o) {
    if (!o) return std::unexpected(o.error());
    return null_reply();
}

template <class F, class... A>
CallResult call_body(const std::function<F>& body, std::string_view name, App& app, A&&... args) {
    if (!body) return std::unexpected(fmt::format("The command {} is not available", name));
    return body(app, std::forward<A>(args)...);
}

json::Value text_list(const std::vector<std::string>& list) {
    json::Array a;
    for (const auto& s : list) a.emplace_back(s);
    return json::Value(std::move(a));
}

// ---- bodies -------------------------------------------------------------------------

using Body = CallResult (*)(App&, const Args&);

CallResult cmd_snapshot(App& app, const Args&) { return call_body(app.bodies.snapshot, "snapshot", app); }
CallResult cmd_recipes_list(App& app, const Args&) { return call_body(app.bodies.recipes_list, "recipes_list", app); }

CallResult cmd_set_recipe(App& app, const Args& args) {
    auto recipe = args.recipe("recipe");
    if (!recipe) return std::unexpected(recipe.error());
    return set_recipe(app, std::move(*recipe));
}

CallResult cmd_recipe_save(App& app, const Args& args) {
    auto recipe = args.recipe("recipe");
    if (!recipe) return std::unexpected(recipe.error());
    auto previous = args.optional_text("previous");
    if (!previous) return std::unexpected(previous.error());
    return call_body(app.bodies.recipe_save, "recipe_save", app, *recipe, *previous);
}

CallResult cmd_recipe_delete(App& app, const Args& args) {
    auto name = args.text("name");
    if (!name) return std::unexpected(name.error());
    return call_body(app.bodies.recipe_delete, "recipe_delete", app, *name);
}

CallResult cmd_export_recipe(App& app, const Args& args) {
    auto recipe = args.recipe("recipe");
    if (!recipe) return std::unexpected(recipe.error());
    return call_body(app.bodies.export_recipe, "export_recipe", app, *recipe);
}

CallResult cmd_import_pick(App& app, const Args&) { return call_body(app.bodies.import_pick, "import_pick", app); }
CallResult cmd_frame(App& app, const Args&) { return call_body(app.bodies.frame, "frame", app); }

template <std::function<CallResult(App&, const Rect&)> CommandBodies::*Field>
CallResult rect_command(App& app, const Args& args, std::string_view name) {
    auto rect = args.rect("rect");
    if (!rect) return std::unexpected(rect.error());
    return call_body(app.bodies.*Field, name, app, *rect);
}
CallResult cmd_read_box(App& app, const Args& a) { return rect_command<&CommandBodies::read_box>(app, a, "read_box"); }
CallResult cmd_thumb_box(App& app, const Args& a) { return rect_command<&CommandBodies::thumb_box>(app, a, "thumb_box"); }
CallResult cmd_color_box(App& app, const Args& a) { return rect_command<&CommandBodies::color_box>(app, a, "color_box"); }

CallResult cmd_find_text(App& app, const Args& args) {
    auto rect = args.rect("rect");
    if (!rect) return std::unexpected(rect.error());
    auto text = args.text("text");
    if (!text) return std::unexpected(text.error());
    return call_body(app.bodies.find_text, "find_text", app, *rect, *text);
}

CallResult cmd_check_cond(App& app, const Args& args) {
    auto recipe = args.recipe("recipe");
    if (!recipe) return std::unexpected(recipe.error());
    auto cond = args.cond("cond");
    if (!cond) return std::unexpected(cond.error());
    return call_body(app.bodies.check_cond, "check_cond", app, *recipe, *cond);
}

CallResult cmd_apps(App& app, const Args&) {
    json::Array list;
    for (const auto& a : app.desktop().running_apps()) list.emplace_back(json::Array{json::Value(a.name), json::Value(a.has_window)});
    return json::Value(std::move(list));
}

CallResult cmd_allow(App& app, const Args& args) {
    auto kind = args.text("kind");
    if (!kind) return std::unexpected(kind.error());
    return call_body(app.bodies.allow, "allow", app, *kind);
}

CallResult cmd_press_primary(App& app, const Args&) {
    if (!app.env.spawn([&app] { press_primary_worker(app); })) return std::unexpected("failed to spawn thread");
    return null_reply();
}

CallResult cmd_press_stop(App& app, const Args&) {
    press_stop(app);
    return null_reply();
}

CallResult cmd_press_hold(App& app, const Args&) {
    send_run_control(app, RunControl::pause);
    return null_reply();
}

CallResult cmd_press_record(App& app, const Args&) { return from_outcome(press_record(app)); }

CallResult cmd_press_from(App& app, const Args& args) {
    auto index = args.unsigned_integer("index");
    if (!index) return std::unexpected(index.error());
    return from_outcome(press_from(app, *index));
}

CallResult cmd_press_watch(App& app, const Args& args) {
    auto region = args.text("region");
    if (!region) return std::unexpected(region.error());
    return from_outcome(press_watch(app, *region));
}

CallResult cmd_cleaned(App& app, const Args& args) {
    auto level = args.cleanup_level("level");
    if (!level) return std::unexpected(level.error());
    std::vector<RecordedItem> items;
    std::vector<TextCapture> texts;
    {
        std::lock_guard lock(app.run_mutex);
        items = app.run_state.recorded_items;
        texts = app.run_state.recorded_texts;
    }
    return cleaned_reply(clean_recording(items, texts, *level));
}

CallResult cmd_test_notification(App& app, const Args& args) {
    auto message = args.text("message");
    if (!message) return std::unexpected(message.error());
    if (auto r = app.desktop().post_notification(*message); !r) return std::unexpected(r.error());
    return null_reply();
}

CallResult cmd_ai_status(App& app, const Args&) { return call_body(app.bodies.ai_status, "ai_status", app); }

CallResult cmd_ai_models(App& app, const Args& args) {
    auto provider = args.text("provider");
    if (!provider) return std::unexpected(provider.error());
    return call_body(app.bodies.ai_models, "ai_models", app, *provider);
}

CallResult cmd_describe(App& app, const Args& args) {
    auto text = args.text("text");
    if (!text) return std::unexpected(text.error());
    auto settings = args.settings("settings");
    if (!settings) return std::unexpected(settings.error());
    auto key = args.optional_text("key");
    if (!key) return std::unexpected(key.error());
    return call_body(app.bodies.describe, "describe", app, *text, *settings, *key);
}

CallResult cmd_hud_resize(App& app, const Args& args) {
    auto width = args.number("width");
    if (!width) return std::unexpected(width.error());
    app.hud_width.store(hud_width_for(*width), std::memory_order_relaxed);
    double w = *width;
    (void)app.shell.run_on_main([&app, w] { app.shell.hud_request_width(w); });
    return null_reply();
}

struct Command {
    CommandInfo info;
    Body body;
};

constexpr CommandKind S = CommandKind::sync;
constexpr CommandKind A = CommandKind::async;

const Command kCommands[] = {
    {{"snapshot", S}, cmd_snapshot},
    {{"recipes_list", S}, cmd_recipes_list},
    {{"set_recipe", S}, cmd_set_recipe},
    {{"recipe_save", S}, cmd_recipe_save},
    {{"recipe_delete", S}, cmd_recipe_delete},
    {{"export_recipe", A}, cmd_export_recipe},
    {{"import_pick", A}, cmd_import_pick},
    {{"frame", A}, cmd_frame},
    {{"read_box", A}, cmd_read_box},
    {{"thumb_box", A}, cmd_thumb_box},
    {{"color_box", A}, cmd_color_box},
    {{"find_text", A}, cmd_find_text},
    {{"check_cond", A}, cmd_check_cond},
    {{"apps", A}, cmd_apps},
    {{"allow", S}, cmd_allow},
    {{"press_primary", S}, cmd_press_primary},
    {{"press_stop", S}, cmd_press_stop},
    {{"press_hold", S}, cmd_press_hold},
    {{"press_record", S}, cmd_press_record},
    {{"press_from", S}, cmd_press_from},
    {{"press_watch", S}, cmd_press_watch},
    {{"cleaned", S}, cmd_cleaned},
    {{"test_notification", A}, cmd_test_notification},
    {{"ai_status", S}, cmd_ai_status},
    {{"ai_models", A}, cmd_ai_models},
    {{"describe", A}, cmd_describe},
    {{"hud_resize", S}, cmd_hud_resize},
};

const CommandInfo* infos() {
    static const auto table = [] {
        std::array<CommandInfo, std::size(kCommands)> t{};
        for (size_t i = 0; i < std::size(kCommands); ++i) t[i] = kCommands[i].info;
        return t;
    }();
    return table.data();
}

// Runs a body; an exception becomes the rejection that says the command ended abnormally.
CallResult run_body(App& app, const Command& c, const json::Value& args) {
    try {
        return c.body(app, Args(c.info.name, args));
    } catch (const std::exception& e) {
        return std::unexpected(fmt::format("The command {} ended abnormally: {}", c.info.name, e.what()));
    } catch (...) {
        return std::unexpected(fmt::format("The command {} ended abnormally", c.info.name));
    }
}

}  // namespace

std::span<const CommandInfo> command_table() { return {infos(), std::size(kCommands)}; }

uint32_t hud_width_for(double width) {
    double w = width + 12;
    if (std::isnan(w) || w <= 0) return 0;
    constexpr double kMax = std::numeric_limits<uint32_t>::max();
    if (w >= kMax) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(w);
}

json::Value set_recipe(App& app, Recipe recipe) {
    RecipeReport report = recipe_report(recipe);
    {
        std::lock_guard lock(app.run_mutex);
        if (app.run_state.phase == Phase::idle) {
            std::string target = recipe_target_name(recipe, app.default_target);
            std::lock_guard target_lock(app.target_mutex);
            app.current_target = std::move(target);
        }
        app.run_state.recipe = std::move(recipe);
    }
    json::Object reply;
    reply.push_back({"errors", text_list(report.errors)});
    reply.push_back({"warnings", text_list(report.warnings)});
    return json::Value(std::move(reply));
}

bool invoke_handler(App& app, Call& call) {
    const Command* command = nullptr;
    for (const auto& c : kCommands) {
        if (c.info.name == call.name) {
            command = &c;
            break;
        }
    }
    if (!command) return false;
    auto answer = std::make_shared<Answer>(std::move(call.respond));
    call.respond = nullptr;
    if (command->info.kind == CommandKind::sync) {
        answer->send(run_body(app, *command, call.args));
        return true;
    }
    auto task = [&app, command, args = std::move(call.args), answer]() mutable {
        answer->send(run_body(app, *command, args));
    };
    try {
        app.shell.spawn_blocking(std::move(task));
    } catch (...) {
        // The task was dropped with its answer: the Answer's destructor rejects once.
    }
    return true;
}

}  // namespace vornik::app
