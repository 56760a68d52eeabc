#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/file_dialog.h"
#include "app/recipe_exchange.h"
#include "core/recipe_json.h"
#include "temp_folder.h"

namespace vornik::app {
namespace {

using testing::TempFolder;

// A dialog that answers with a fixed choice and remembers what it was asked.
struct ScriptedDialog {
    ScriptedDialog() = default;
    explicit ScriptedDialog(std::string path) : answer(std::move(path)) {}
    std::optional<std::string> answer;
    std::vector<std::vector<std::string>> asked;
    DialogRunner runner() {
        return [this](const std::vector<std::string>& args) {
            asked.push_back(args);
            return answer;
        };
    }
};

Recipe named(std::string name) {
    Recipe r;
    r.name = std::move(name);
    return r;
}

TEST(ImportPick, CancelAnswersNull) {
    ScriptedDialog dialog;
    auto reply = import_pick(dialog.runner());
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, json::Value(nullptr));
    ASSERT_EQ(dialog.asked.size(), 1u);
    EXPECT_EQ(dialog.asked[0], open_dialog_args());
}

TEST(ImportPick, AnswersTheRecipeAsReadWithTheOtherApp) {
    TempFolder dir;
    struct Row {
        const char* target;  // nullptr: none
        json::Value other_app;
    };
    const Row rows[] = {
        {"Terminal", json::Value("Terminal")},
        {"roblox", json::Value(nullptr)},  // the game's name in any case
        {nullptr, json::Value(nullptr)},
    };
    for (const Row& r : rows) {
        std::string text = R"({"name": "Farm", "steps": [{"kind": "key", "key": "nosuchkey"}]})";
        if (r.target) text = R"({"target": ")" + std::string(r.target) + "\", " + text.substr(1);
        dir.write("pick.json", text);
        ScriptedDialog dialog{(dir / "pick.json").string()};
        auto reply = import_pick(dialog.runner());
        // An unknown key name is not checked here: set_recipe reports it later.
        ASSERT_TRUE(reply) << reply.error();
        auto recipe = recipe_from_json(text);
        ASSERT_TRUE(recipe);
        json::Value expected(json::Object{{"other_app", r.other_app}, {"recipe", recipe_to_value(*recipe)}});
        EXPECT_EQ(*reply, expected);
        // Defaults filled in by the reader travel with the reply.
        EXPECT_NE(json::to_compact(*reply).find("\"limits\":{\"max_runtime_s\":7200"), std::string::npos);
    }
}

TEST(ImportPick, RejectsWhatIsNoRecipe) {
    TempFolder dir;
    dir.write("text.json", "hello there");
    dir.write("empty.json", "");
    dir.write("shape.json", R"({"recipes": []})");
    dir.write("array.json", "[1, 2]");
    {
        std::string big = R"({"name": "Huge", "steps": []})";
        big.append(size_t{5} << 20, ' ');
        dir.write("big.json", big);
    }
    ASSERT_EQ(mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    for (const char* file : {"text.json", "empty.json", "shape.json", "array.json", "big.json", "fifo.json"}) {
        ScriptedDialog dialog{(dir / file).string()};
        auto reply = import_pick(dialog.runner());
        ASSERT_FALSE(reply) << file;
        EXPECT_EQ(reply.error(), "That isn’t a Vornik recipe") << file;
    }
}

TEST(ImportPick, ReadFailuresAndProblemsAreTheirOwnTexts) {
    TempFolder dir;
    dir.write("goto.json",
              R"({"name": "Lost", "steps": [{"kind": "goto", "label": "Nowhere"}, {"kind": "goto", "label": "Gone"}]})");
    std::filesystem::create_directory(dir / "folder.json");
    struct Row {
        std::string path;
        std::string error;
    };
    const Row rows[] = {
        {(dir / "goto.json").string(), "Step 1: label “Nowhere” doesn’t exist. Step 2: label “Gone” doesn’t exist"},
        {(dir / "missing.json").string(), "No such file or directory"},
        {(dir / "folder.json").string(), "Is a directory"},
    };
    for (const Row& r : rows) {
        ScriptedDialog dialog{r.path};
        auto reply = import_pick(dialog.runner());
        ASSERT_FALSE(reply) << r.path;
        EXPECT_EQ(reply.error(), r.error);
    }
}

TEST(ExportRecipe, OffersTheSlugAndWritesWhereChosen) {
    TempFolder dir;
    Recipe r = named("Farm loop");
    ScriptedDialog dialog{(dir / "exported").string()};  // no extension is added
    auto reply = export_recipe(dialog.runner(), r);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, json::Value(true));
    ASSERT_EQ(dialog.asked.size(), 1u);
    EXPECT_EQ(dialog.asked[0], save_dialog_args("farm-loop.json"));
    EXPECT_EQ(dir.read("exported"), recipe_to_json_pretty(r));

    // Replacing an existing file.
    Recipe other = named("Other");
    ASSERT_TRUE(export_recipe(dialog.runner(), other));
    EXPECT_EQ(dir.read("exported"), recipe_to_json_pretty(other));
}

TEST(ExportRecipe, CancelAnswersFalseAndAWriteFailureItsText) {
    ScriptedDialog cancelled;
    auto reply = export_recipe(cancelled.runner(), named("Farm"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, json::Value(false));

    TempFolder dir;
    ScriptedDialog nowhere{(dir / "missing-folder/farm.json").string()};
    auto failed = export_recipe(nowhere.runner(), named("Farm"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "No such file or directory");
}

TEST(DialogAnswer, TrimsAndRepairsTheOutput) {
    struct Row {
        std::string out;
        std::string answer;
    };
    const Row rows[] = {
        {"/home/u/farm.json\n", "/home/u/farm.json"},
        {"  /a b/c.json \r\n", "/a b/c.json"},
        {"\u3000/x.json\u00a0\n", "/x.json"},        // Unicode white space too
        {"/bad\xff\xfe.json\n", "/bad\uFFFD\uFFFD.json"},  // invalid bytes become U+FFFD
        {"\n", ""},
        {"", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(dialog_answer(r.out), r.answer) << r.out;
}

// The dialog program through its variable: a stand-in script that records its arguments and
// answers as told.
class DialogProgram : public ::testing::Test {
protected:
    void SetUp() override {
        script = dir / "dialog.sh";
        dir.write("dialog.sh",
                  "#!/bin/sh\n"
                  "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                  "case \"$(cat \"$(dirname \"$0\")/mode\")\" in\n"
                  "  cancel) exit 1 ;;\n"
                  "  answer) printf '  %s\\n' \"$(dirname \"$0\")/picked.json\" ;;\n"
                  "  crash) kill -9 $$ ;;\n"
                  "esac\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const char* old = std::getenv(kDialogProgramVariable);
        if (old) saved = old;
        setenv(kDialogProgramVariable, script.c_str(), 1);
    }
    void TearDown() override {
        if (saved)
            setenv(kDialogProgramVariable, saved->c_str(), 1);
        else
            unsetenv(kDialogProgramVariable);
    }
    TempFolder dir;
    std::filesystem::path script;
    std::optional<std::string> saved;
};

TEST_F(DialogProgram, PassesTheDialogsArgumentsAndReadsTheChoice) {
    dir.write("mode", "answer");
    dir.write("picked.json", R"({"name": "Picked", "steps": []})");
    auto reply = import_pick(run_file_dialog);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->find("recipe")->find("name")->as_string(), "Picked");
    EXPECT_EQ(dir.read("args"), "--file-selection\n--title=Choose a recipe\n--file-filter=Recipes | *.json\n");

    auto exported = export_recipe(run_file_dialog, [] {
        Recipe r;
        r.name = "Farm loop";
        return r;
    }());
    ASSERT_TRUE(exported) << exported.error();
    EXPECT_EQ(*exported, json::Value(true));
    EXPECT_EQ(dir.read("args"),
              "--file-selection\n--save\n--confirm-overwrite\n--title=Save recipe\n--filename=farm-loop.json\n");
    EXPECT_NE(dir.read("picked.json").find("\"name\": \"Farm loop\""), std::string::npos);
}

TEST_F(DialogProgram, CancelledCrashedOrMissingDialogsCountAsCancelled) {
    for (const char* mode : {"cancel", "crash"}) {
        dir.write("mode", mode);
        auto reply = import_pick(run_file_dialog);
        ASSERT_TRUE(reply) << mode;
        EXPECT_EQ(*reply, json::Value(nullptr)) << mode;
        auto exported = export_recipe(run_file_dialog, named("Farm"));
        ASSERT_TRUE(exported) << mode;
        EXPECT_EQ(*exported, json::Value(false)) << mode;
    }
    setenv(kDialogProgramVariable, (dir / "no-such-program").c_str(), 1);
    auto reply = import_pick(run_file_dialog);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, json::Value(nullptr));
}

}  // namespace
}  // namespace vornik::app
