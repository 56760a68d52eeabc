// The command handler: exact names, argument errors in table order, synchronous and
// asynchronous answers, the handler's own bodies and the seam to the other commands' bodies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "app/run_control.h"
#include "app_fixture.h"

namespace vornik::app::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using CommandsTest = AppTest;

constexpr const char* kRecipeArg = R"({"name":"R","steps":[]})";

TEST_F(CommandsTest, OnlyExactNamesAreHandled) {
    EXPECT_EQ(command_table().size(), 27u);
    for (const char* name : {"Press_primary", "press_primar", "snapshotx", "SNAPSHOT", "", "press-stop"}) {
        bool responded = false;
        Call c{name, json::Value(json::Object{}), [&](CallResult) { responded = true; }};
        EXPECT_FALSE(invoke_handler(*app, c)) << name;
        EXPECT_TRUE(static_cast<bool>(c.respond)) << "the call is given back untouched";
        EXPECT_FALSE(responded);
    }
}

struct ArgCase {
    const char* command;
    const char* args;
    const char* rejection;
};

// The first failing argument in table order rejects the call; nothing of the command runs.
TEST_F(CommandsTest, ArgumentErrors) {
    std::string recipe = kRecipeArg;
    const ArgCase cases[] = {
        {"hud_resize", "{}", "invalid args `width` for command `hud_resize`: command hud_resize missing required key width"},
        {"hud_resize", R"({"width":"x"})", "invalid args `width` for command `hud_resize`: invalid type: string \"x\", expected f64"},
        {"hud_resize", R"({"width":null})", "invalid args `width` for command `hud_resize`: invalid type: null, expected f64"},
        {"press_from", R"({"index":-1})", "invalid args `index` for command `press_from`: invalid value: integer `-1`, expected u64"},
        {"press_from", R"({"index":1.5})", "invalid args `index` for command `press_from`: invalid type: floating point `1.5`, expected u64"},
        {"press_from", R"({"index":1.0})", "invalid args `index` for command `press_from`: invalid type: floating point `1.0`, expected u64"},
        {"press_from", R"({"index":"3"})", "invalid args `index` for command `press_from`: invalid type: string \"3\", expected u64"},
        {"press_watch", R"({"region":5})", "invalid args `region` for command `press_watch`: invalid type: integer `5`, expected a string"},
        {"press_watch", R"({"Region":"hp"})", "invalid args `region` for command `press_watch`: command press_watch missing required key region"},
        {"set_recipe", R"({"recipe":5})", "invalid args `recipe` for command `set_recipe`: invalid type: integer `5`, expected struct Recipe"},
        {"set_recipe", R"({"recipe":{"steps":[]}})", "invalid args `recipe` for command `set_recipe`: missing field `name`"},
        {"recipe_save", R"({"recipe":{"name":"R","steps":[]},"previous":5})", "invalid args `previous` for command `recipe_save`: invalid type: integer `5`, expected a string"},
        {"recipe_save", R"({"previous":"a"})", "invalid args `recipe` for command `recipe_save`: command recipe_save missing required key recipe"},
        {"recipe_delete", "{}", "invalid args `name` for command `recipe_delete`: command recipe_delete missing required key name"},
        {"allow", R"({"kind":true})", "invalid args `kind` for command `allow`: invalid type: boolean `true`, expected a string"},
        {"cleaned", R"({"level":"fancy"})", "invalid args `level` for command `cleaned`: unknown variant `fancy`, expected one of `exact`, `tidy`, `smart`"},
        {"cleaned", R"({"level":5})", "invalid args `level` for command `cleaned`: invalid type: integer `5`, expected string or map"},
        {"cleaned", R"({"level":{"tidy":null,"smart":null}})", "invalid args `level` for command `cleaned`: invalid value: map, expected map with a single key"},
        {"cleaned", "{}", "invalid args `level` for command `cleaned`: command cleaned missing required key level"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.command, c.args).answer(), std::string("err ") + c.rejection) << c.command << " " << c.args;
    }
    EXPECT_THAT(shell.take_events(), IsEmpty());
    EXPECT_EQ(phase(), Phase::idle);
    EXPECT_EQ(app->hud_width.load(), kHudStartWidth);
    EXPECT_FALSE(app->run_state.recipe.has_value());
}

TEST_F(CommandsTest, ArgumentErrorsOfAsynchronousCommandsComeFromTheirTask) {
    const ArgCase cases[] = {
        {"export_recipe", "{}", "invalid args `recipe` for command `export_recipe`: command export_recipe missing required key recipe"},
        {"read_box", R"({"rect":[1,2,3]})", "invalid args `rect` for command `read_box`: invalid length 3, expected struct Rect with 4 elements"},
        {"thumb_box", R"({"rect":[1,2,3,4,5]})", "invalid args `rect` for command `thumb_box`: invalid length 5, expected fewer elements in array"},
        {"color_box", R"({"rect":"a"})", "invalid args `rect` for command `color_box`: invalid type: string \"a\", expected struct Rect"},
        {"find_text", "{}", "invalid args `rect` for command `find_text`: command find_text missing required key rect"},
        {"find_text", R"({"rect":[0,0,1,1]})", "invalid args `text` for command `find_text`: command find_text missing required key text"},
        {"check_cond", R"({"cond":{"type":"var","name":"a","cmp":"eq","value":1}})", "invalid args `recipe` for command `check_cond`: command check_cond missing required key recipe"},
        {"check_cond", R"({"recipe":{"name":"R","steps":[]},"cond":5})", "invalid args `cond` for command `check_cond`: invalid type: integer `5`, expected internally tagged enum Cond"},
        {"test_notification", R"({"message":[]})", "invalid args `message` for command `test_notification`: invalid type: sequence, expected a string"},
        {"ai_models", "{}", "invalid args `provider` for command `ai_models`: command ai_models missing required key provider"},
        {"describe", R"({"settings":{}})", "invalid args `text` for command `describe`: command describe missing required key text"},
        {"describe", R"({"text":"jump","settings":5})", "invalid args `settings` for command `describe`: invalid type: integer `5`, expected struct Settings"},
        {"describe", R"({"text":"jump","settings":{"provider":1}})", "invalid args `settings` for command `describe`: invalid type: integer `1`, expected a string"},
        {"describe", R"({"text":"jump","settings":{},"key":7})", "invalid args `key` for command `describe`: invalid type: integer `7`, expected a string"},
    };
    for (const auto& c : cases) {
        auto a = call(c.command, c.args);
        EXPECT_EQ(a.answer(), "unanswered") << c.command;  // the task reads the arguments
        shell.drain_blocking();
        EXPECT_EQ(a.answer(), std::string("err ") + c.rejection) << c.command << " " << c.args;
        EXPECT_EQ(a.answers->size(), 1u);
    }
}

// Fakes for the bodies that live elsewhere: each notes what it was given.
struct BodyLog {
    std::vector<std::string> calls;
};

CommandBodies logging_bodies(std::shared_ptr<BodyLog> log) {
    CommandBodies b;
    auto note = [log](std::string s) -> CallResult {
        log->calls.push_back(s);
        return json::Value(s);
    };
    b.snapshot = [note](App&) { return note("snapshot"); };
    b.recipes_list = [note](App&) { return note("recipes_list"); };
    b.recipe_save = [note](App&, const Recipe& r, const std::optional<std::string>& prev) {
        return note(fmt::format("recipe_save {} {}", r.name, prev.value_or("<none>")));
    };
    b.recipe_delete = [note](App&, const std::string& n) { return note("recipe_delete " + n); };
    b.allow = [note](App&, const std::string& k) { return note("allow " + k); };
    b.ai_status = [note](App&) { return note("ai_status"); };
    b.export_recipe = [note](App&, const Recipe& r) { return note("export_recipe " + r.name); };
    b.import_pick = [note](App&) { return note("import_pick"); };
    b.frame = [note](App&) { return note("frame"); };
    auto rect_text = [](const Rect& r) { return fmt::format("{},{},{},{}", r.x, r.y, r.w, r.h); };
    b.read_box = [note, rect_text](App&, const Rect& r) { return note("read_box " + rect_text(r)); };
    b.thumb_box = [note, rect_text](App&, const Rect& r) { return note("thumb_box " + rect_text(r)); };
    b.color_box = [note, rect_text](App&, const Rect& r) { return note("color_box " + rect_text(r)); };
    b.find_text = [note, rect_text](App&, const Rect& r, const std::string& t) {
        return note(fmt::format("find_text {} {}", rect_text(r), t));
    };
    b.check_cond = [note](App&, const Recipe& r, const Cond& c) {
        return note(fmt::format("check_cond {} {}", r.name, cond_to_json(c)));
    };
    b.ai_models = [note](App&, const std::string& p) { return note("ai_models " + p); };
    b.describe = [note](App&, const std::string& t, const ai::Settings& s, const std::optional<std::string>& k) {
        return note(fmt::format("describe {} {}/{}/{} {}", t, s.provider, s.openrouter_model, s.opencode_model,
                                k.value_or("<none>")));
    };
    return b;
}

TEST_F(CommandsTest, CommandsWithBodiesElsewhereGetTheirArgumentsRead) {
    auto log = std::make_shared<BodyLog>();
    app->bodies = logging_bodies(log);
    struct Case {
        const char* command;
        const char* args;
        const char* body_saw;
        bool async;
    };
    const Case cases[] = {
        {"snapshot", R"({"ignored":1})", "snapshot", false},
        {"recipes_list", "{}", "recipes_list", false},
        {"recipe_save", R"({"recipe":{"name":"R","steps":[]}})", "recipe_save R <none>", false},
        {"recipe_save", R"({"recipe":{"name":"R","steps":[]},"previous":null})", "recipe_save R <none>", false},
        {"recipe_save", R"({"recipe":{"name":"R","steps":[]},"previous":"Old"})", "recipe_save R Old", false},
        {"recipe_delete", R"({"name":"Old"})", "recipe_delete Old", false},
        {"allow", R"({"kind":"screen"})", "allow screen", false},
        {"ai_status", "{}", "ai_status", false},
        {"export_recipe", R"({"recipe":{"name":"E","steps":[]}})", "export_recipe E", true},
        {"import_pick", "{}", "import_pick", true},
        {"frame", "{}", "frame", true},
        {"read_box", R"({"rect":{"x":0.1,"y":0.2,"w":0.3,"h":0.4}})", "read_box 0.1,0.2,0.3,0.4", true},
        {"thumb_box", R"({"rect":[0,0,1,1]})", "thumb_box 0,0,1,1", true},
        {"color_box", R"({"rect":[0.5,0.5,0.1,0.1]})", "color_box 0.5,0.5,0.1,0.1", true},
        {"find_text", R"({"rect":[0,0,1,1],"text":"Play"})", "find_text 0,0,1,1 Play", true},
        {"check_cond", R"({"recipe":{"name":"C","steps":[]},"cond":{"type":"var","name":"a","cmp":"ge","value":2}})",
         R"(check_cond C {"type":"var","name":"a","cmp":"ge","value":2.0})", true},
        {"ai_models", R"({"provider":"opencode"})", "ai_models opencode", true},
        {"describe", R"({"text":"jump","settings":{"provider":"openrouter","x":1}})", "describe jump openrouter// <none>", true},
        {"describe", R"({"text":"jump","settings":{"opencode_model":"m"},"key":"sk-1"})", "describe jump //m sk-1", true},
    };
    for (const auto& c : cases) {
        auto a = call(c.command, c.args);
        ASSERT_TRUE(a.handled) << c.command;
        if (c.async) {
            EXPECT_EQ(a.answer(), "unanswered") << c.command;
            shell.drain_blocking();
        }
        ASSERT_FALSE(log->calls.empty()) << c.command;
        EXPECT_EQ(log->calls.back(), c.body_saw);
        EXPECT_EQ(a.answer(), fmt::format("ok {}", json::to_compact(json::Value(c.body_saw))));
        EXPECT_EQ(a.answers->size(), 1u);
    }
}

TEST_F(CommandsTest, AMissingBodySaysTheCommandIsNotAvailable) {
    EXPECT_EQ(call("snapshot").answer(), "err The command snapshot is not available");
}

TEST_F(CommandsTest, ATaskThatEndsAbnormallyStillGetsOneRejection) {
    app->bodies.frame = [](App&) -> CallResult { throw std::runtime_error("capture blew up"); };
    auto a = call("frame");
    shell.drain_blocking();
    EXPECT_EQ(a.answer(), "err The command frame ended abnormally: capture blew up");
    EXPECT_EQ(a.answers->size(), 1u);
    // A task the pool drops without running it.
    shell.refuse_blocking = true;
    auto dropped = call("frame");
    EXPECT_EQ(dropped.answer(), "err The command’s task ended before it answered");
    EXPECT_EQ(dropped.answers->size(), 1u);
}

TEST_F(CommandsTest, ASlowAsynchronousCommandDoesNotHoldUpStop) {
    app->bodies.frame = [](App&) -> CallResult { return json::Value("jpeg"); };
    auto frame = call("frame");
    auto stop = call("press_stop");
    EXPECT_EQ(stop.answer(), "ok null");
    EXPECT_EQ(frame.answer(), "unanswered");
    shell.drain_blocking();
    EXPECT_EQ(frame.answer(), R"(ok "jpeg")");
}

TEST_F(CommandsTest, HudResizeStoresTheWidthPlusTwelveSaturated) {
    struct Case {
        const char* width;
        uint32_t stored;
        double requested;
    };
    const Case cases[] = {
        {"188", 200, 188},
        {"-50", 0, -50},
        {"0.9", 12, 0.9},
        {"-12.5", 0, -12.5},
        {"4294967282.7", 4294967294u, 4294967282.7},
        {"4294967283.5", std::numeric_limits<uint32_t>::max(), 4294967283.5},
        {"1e300", std::numeric_limits<uint32_t>::max(), 1e300},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("hud_resize", fmt::format(R"({{"width":{}}})", c.width)).answer(), "ok null");
        EXPECT_EQ(app->hud_width.load(), c.stored) << c.width;
        ASSERT_FALSE(shell.hud_widths.empty());
        EXPECT_EQ(shell.hud_widths.back(), c.requested);
    }
    EXPECT_EQ(hud_width_for(std::numeric_limits<double>::quiet_NaN()), 0u);
    EXPECT_EQ(hud_width_for(-std::numeric_limits<double>::infinity()), 0u);
}

TEST_F(CommandsTest, SetRecipeRepliesWithErrorsAndWarningsAndMakesItCurrent) {
    auto a = call("set_recipe",
                  R"({"recipe":{"name":"S","target":"Notepad","steps":[{"kind":"stop"},{"kind":"jump"},)"
                  R"({"kind":"click","target":{"type":"region","name":"gone"}}]}})");
    EXPECT_EQ(a.answer(),
              R"(ok {"errors":["Step 3: box “gone” doesn’t exist"],"warnings":["Steps 2 to 3 never run: nothing leads to them"]})");
    EXPECT_EQ(target_name(*app), "Notepad");
    EXPECT_EQ(app->run_state.recipe->name, "S");  // current despite its errors
    EXPECT_EQ(call("set_recipe", R"({"recipe":{"name":"T","steps":[]}})").answer(), R"(ok {"errors":[],"warnings":[]})");
    EXPECT_THAT(target_names(*app), ElementsAre("Roblox"));
}

TEST_F(CommandsTest, SetRecipeTargetRule) {
    struct Case {
        const char* target;  // JSON or nullptr for no key
        Phase phase;
        const char* current;
    };
    const Case cases[] = {
        {R"("Notepad")", Phase::idle, "Notepad"},
        {R"(" Notepad ")", Phase::idle, " Notepad "},  // kept as written
        {R"("   ")", Phase::idle, "Roblox"},
        {R"("")", Phase::idle, "Roblox"},
        {nullptr, Phase::idle, "Roblox"},
        {R"("Notepad")", Phase::running, "Other"},
        {R"("Notepad")", Phase::recording, "Other"},
        {R"("Notepad")", Phase::armed, "Other"},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard lock(app->run_mutex);
            app->run_state.phase = c.phase;
            app->current_target = "Other";
        }
        std::string target = c.target ? fmt::format(R"(,"target":{})", c.target) : "";
        auto a = call("set_recipe", fmt::format(R"({{"recipe":{{"name":"N"{},"steps":[]}}}})", target));
        EXPECT_EQ(a.answer(), R"(ok {"errors":[],"warnings":[]})");
        EXPECT_EQ(target_name(*app), c.current) << (c.target ? c.target : "none") << " " << phase_name(c.phase);
        EXPECT_EQ(app->run_state.recipe->name, "N");
    }
}

TEST_F(CommandsTest, AppsAndTestNotificationUseTheDesktop) {
    desktop->apps = {{"Roblox", true}, {"xterm", false}};
    auto apps = call("apps");
    shell.drain_blocking();
    EXPECT_EQ(apps.answer(), R"(ok [["Roblox",true],["xterm",false]])");

    auto ok = call("test_notification", R"({"message":"Hello"})");
    shell.drain_blocking();
    EXPECT_EQ(ok.answer(), "ok null");
    desktop->notification_result =
        std::unexpected("Notifications are off for Vornik. Turn them on in System Settings > Notifications.");
    auto off = call("test_notification", R"({"message":"Again"})");
    shell.drain_blocking();
    EXPECT_EQ(off.answer(), "err Notifications are off for Vornik. Turn them on in System Settings > Notifications.");
    EXPECT_THAT(desktop->notifications, ElementsAre("Hello", "Again"));
}

TEST_F(CommandsTest, CleanedAnswersFromTheStoredRecording) {
    EXPECT_EQ(call("cleaned", R"({"level":"smart"})").answer(), R"(ok {"steps":[],"hints":[]})");
    {
        std::lock_guard lock(app->run_mutex);
        app->run_state.recorded_items = {recorded::KeyDown{100, "q"}, recorded::KeyUp{180, "q"}};
    }
    auto tidy = call("cleaned", R"({"level":{"tidy":null}})").answer();
    EXPECT_EQ(tidy, R"(ok {"steps":[{"kind":"key","key":"q","hold_ms":80}],"hints":[]})");
    // The stored recording is read, never changed.
    EXPECT_EQ(call("cleaned", R"({"level":"tidy"})").answer(), tidy);
}

}  // namespace
}  // namespace vornik::app::testing
