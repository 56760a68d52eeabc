// The program's application: the input watch with its hotkey channel, the target named by
// VORNIK_TARGET, the X11 desktop, detached threads and the steady clock, and every command body.
#include "app/application.h"

#include <cstdlib>

#include "app/ai/describe.h"
#include "app/ai/models.h"
#include "app/ai/settings.h"
#include "app/capture_commands.h"
#include "app/file_dialog.h"
#include "app/recipe_exchange.h"
#include "app/recipe_files.h"
#include "app/setup.h"
#include "app/status_pump.h"
#include "app/tray_logic.h"
#include "core/recipe_json.h"
#include "desktop/jpeg.h"
#include "desktop/mac_host.h"

namespace vornik::app {

namespace {

CallResult from(std::expected<json::Value, std::string> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return CallResult(std::in_place, std::move(*r));
}

// Each capture command reads the target's name at the moment it is called.
CaptureRequest capture_request(App& app) {
    return CaptureRequest{target_names(app), app.tap_state, desktop_host_platform(), encode_jpeg};
}

CommandBodies real_bodies() {
    CommandBodies b;
    b.snapshot = [](App& app) -> CallResult {
        HostPlatform platform = desktop_host_platform();
        StatusSnapshot status = status_snapshot(*platform.windows, *app.tap_state, target_name(app));
        PhasePayload payload{current_phase(app), std::nullopt, false};
        return snapshot_reply(status, phase_payload_value(payload));
    };
    b.recipes_list = [](App& app) -> CallResult { return list_recipes(app.recipes_dir); };
    b.recipe_save = [](App& app, const Recipe& recipe, const std::optional<std::string>& previous) {
        return from(save_recipe(app.recipes_dir, recipe, previous));
    };
    b.recipe_delete = [](App& app, const std::string& name) -> CallResult {
        return delete_recipe(app.recipes_dir, name);
    };
    b.allow = [](App&, const std::string& kind) -> CallResult { return allow_command(kind); };
    b.ai_status = [](App& app) -> CallResult { return ai::ai_status(ai::data_dir_of(app.recipes_dir)); };
    b.export_recipe = [](App&, const Recipe& recipe) { return from(export_recipe(run_file_dialog, recipe)); };
    b.import_pick = [](App&) { return from(import_pick(run_file_dialog)); };
    b.frame = [](App& app) { return frame_command(capture_request(app)); };
    b.read_box = [](App& app, const Rect& rect) { return read_box_command(capture_request(app), rect); };
    b.thumb_box = [](App& app, const Rect& rect) { return thumb_box_command(capture_request(app), rect); };
    b.color_box = [](App& app, const Rect& rect) { return color_box_command(capture_request(app), rect); };
    b.find_text = [](App& app, const Rect& rect, const std::string& text) {
        return find_text_command(capture_request(app), rect, text);
    };
    b.check_cond = [](App& app, const Recipe& recipe, const Cond& cond) {
        return check_cond_command(capture_request(app), recipe, cond);
    };
    b.ai_models = [](App&, const std::string& provider) { return from(ai::ai_models(provider)); };
    b.describe = [](App& app, const std::string& text, const ai::Settings& settings,
                    const std::optional<std::string>& key) -> CallResult {
        auto recipe = ai::ai_describe(ai::DescribeRequest{app.recipes_dir, settings, text, target_name(app), key});
        if (!recipe) return std::unexpected(std::move(recipe.error()));
        return recipe_to_value(*recipe);
    };
    return b;
}

AppHooks real_hooks() {
    AppHooks h;
    h.default_recipe = default_recipe;
    h.start_status_pump = [](App& app) {
        HostPlatform platform = desktop_host_platform();
        PumpSources sources{
            [&app] { return target_name(app); },
            [&app] { return current_phase(app) == Phase::idle; },
            [&app] { return static_cast<double>(app.hud_width.load(std::memory_order_relaxed)); },
        };
        // Lives as long as the process: the thread never ends.
        auto pump = std::make_shared<StatusPump>(app.shell, *platform.windows, app.tap_state, std::move(sources));
        auto sleep = app.env.sleep;
        (void)app.env.spawn([pump, sleep] { pump->run(sleep); });
    };
    h.start_tray_animator = [](App& app) {
        auto sleep = app.env.sleep;
        (void)app.env.spawn([&app, sleep] {
            run_tray_animator([&app] { return tray_image_for(app.phase_copy.load(std::memory_order_relaxed)); },
                              app.shell, sleep);
        });
    };
    return h;
}

}  // namespace

std::unique_ptr<ShellClient> make_application() {
    Application::Inputs in;
    in.target = read_target_name(std::getenv("VORNIK_TARGET"));
    in.tap = std::make_shared<TapState>();
    in.env = real_env(x11_desktop_services());
    in.bodies = real_bodies();
    in.hooks = real_hooks();
    return std::make_unique<Application>(std::move(in));
}

}  // namespace vornik::app
