#include <gtest/gtest.h>

#include "ai_test_support.h"
#include "app/ai/settings.h"
#include "core/json.h"

namespace vornik::app::ai {
namespace {

using test::mode_of;
using test::read_text;
using test::ScopedEnv;
using test::TempDir;
using test::write_text;

struct StatusCase {
    const char* name;
    std::optional<std::string> ai_json;
    std::optional<std::string> key_file;
    bool opencode_installed;
    const char* reply;
};

TEST(AiStatus, DefaultsFollowTheKeyFileAndOpenCode) {
    const StatusCase cases[] = {
        {"nothing saved, OpenCode there", std::nullopt, std::nullopt, true,
         R"({"settings":{"provider":"opencode","openrouter_model":"openrouter/auto","opencode_model":""},"has_key":false,"opencode":true})"},
        {"a key file", std::nullopt, "sk-1", true,
         R"({"settings":{"provider":"openrouter","openrouter_model":"openrouter/auto","opencode_model":""},"has_key":true,"opencode":true})"},
        {"nothing at all", std::nullopt, std::nullopt, false,
         R"({"settings":{"provider":"openrouter","openrouter_model":"openrouter/auto","opencode_model":""},"has_key":false,"opencode":false})"},
        {"only a provider saved", R"({"provider":"opencode"})", std::nullopt, false,
         R"({"settings":{"provider":"opencode","openrouter_model":"openrouter/auto","opencode_model":""},"has_key":false,"opencode":false})"},
        {"a key of blanks still counts as a key", std::nullopt, "  \n", false,
         R"({"settings":{"provider":"openrouter","openrouter_model":"openrouter/auto","opencode_model":""},"has_key":true,"opencode":false})"},
        {"settings of the wrong shape", R"({"provider":5})", std::nullopt, true,
         R"({"settings":{"provider":"opencode","openrouter_model":"openrouter/auto","opencode_model":""},"has_key":false,"opencode":true})"},
        {"an unknown provider is kept", R"({"provider":"x","openrouter_model":"m","opencode_model":"o","extra":1})",
         std::nullopt, false,
         R"({"settings":{"provider":"x","openrouter_model":"m","opencode_model":"o"},"has_key":false,"opencode":false})"},
        {"a key given twice", R"({"provider":"opencode","provider":"opencode"})", std::nullopt, false,
         R"({"settings":{"provider":"openrouter","openrouter_model":"openrouter/auto","opencode_model":""},"has_key":false,"opencode":false})"},
        {"not JSON", "provider=opencode", std::nullopt, false,
         R"({"settings":{"provider":"openrouter","openrouter_model":"openrouter/auto","opencode_model":""},"has_key":false,"opencode":false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home, data;
        ScopedEnv env("HOME", home.path().c_str());
        if (c.opencode_installed) write_text(home.path() / ".opencode/bin/opencode", "#!/bin/sh\n", 0755);
        if (c.ai_json) write_text(data.path() / "ai.json", *c.ai_json);
        if (c.key_file) write_text(data.path() / "openrouter-key", *c.key_file, 0600);
        EXPECT_EQ(json::to_compact(ai_status(data.path())), c.reply);
        // The defaults are the reply's only: the file stays as it was.
        EXPECT_EQ(read_text(data.path() / "ai.json"), c.ai_json);
    }
}

TEST(AiSettings, FileFormAndRoundTrip) {
    TempDir data;
    const Settings s{"opencode", "openrouter/auto", "anthropic/claude \"x\""};
    ASSERT_TRUE(save_settings(data.path(), s));
    EXPECT_EQ(read_text(data.path() / "ai.json"),
              "{\n  \"provider\": \"opencode\",\n  \"openrouter_model\": \"openrouter/auto\",\n"
              "  \"opencode_model\": \"anthropic/claude \\\"x\\\"\"\n}");
    EXPECT_EQ(load_settings(data.path()), s);
}

TEST(AiSettings, ArgumentReader) {
    struct Case {
        const char* json;
        std::optional<Settings> settings;
        const char* error;
    };
    const Case cases[] = {
        {R"({})", Settings{}, ""},
        {R"({"provider":"opencode","opencode_model":"a/b","more":[1]})", Settings{"opencode", "", "a/b"}, ""},
        {R"(["openrouter","m"])", Settings{"openrouter", "m", ""}, ""},
        {R"({"provider":1})", std::nullopt, "invalid type: integer `1`, expected a string"},
        {R"("opencode")", std::nullopt, "invalid type: string \"opencode\", expected struct Settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto v = json::parse(c.json);
        ASSERT_TRUE(v);
        auto s = read_settings_arg(*v);
        if (c.settings) {
            ASSERT_TRUE(s) << s.error().display();
            EXPECT_EQ(*s, *c.settings);
        } else {
            ASSERT_FALSE(s);
            EXPECT_EQ(s.error().display(), c.error);
        }
    }
}

TEST(AiKey, SavedTrimmedForTheOwnerAloneAndRefusedWhenOdd) {
    TempDir data;
    const auto key_file = data.path() / "openrouter-key";

    ASSERT_TRUE(save_key(data.path(), "  sk-or_v1-ABC123\n"));
    EXPECT_EQ(read_text(key_file), "sk-or_v1-ABC123");
    EXPECT_EQ(mode_of(key_file), 0600u);
    EXPECT_EQ(load_key(data.path()), "sk-or_v1-ABC123");

    // Blanks leave the saved key alone; odd characters are refused before anything is written.
    EXPECT_TRUE(save_key(data.path(), " \t "));
    for (const char* bad : {"sk.or", "sk/or", "ключ", "a b"}) {
        SCOPED_TRACE(bad);
        auto r = save_key(data.path(), bad);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "That doesn’t look like an API key");
    }
    EXPECT_EQ(read_text(key_file), "sk-or_v1-ABC123");

    // A replaced key file that was readable by others is created anew for the owner.
    write_text(key_file, "old", 0644);
    ASSERT_TRUE(save_key(data.path(), "new-key"));
    EXPECT_EQ(read_text(key_file), "new-key");
    EXPECT_EQ(mode_of(key_file), 0600u);
}

TEST(AiKey, LoadFailures) {
    struct Case {
        const char* name;
        std::optional<std::string> content;
        const char* error;
    };
    const Case cases[] = {
        {"missing", std::nullopt, "Add your OpenRouter key first"},
        {"not UTF-8", std::string("sk-\xff"), "Add your OpenRouter key first"},
        {"blank", std::string(" \n"), "The saved OpenRouter key isn’t valid"},
        {"a bad character", std::string("sk.1"), "The saved OpenRouter key isn’t valid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir data;
        if (c.content) write_text(data.path() / "openrouter-key", *c.content, 0600);
        auto key = load_key(data.path());
        ASSERT_FALSE(key);
        EXPECT_EQ(key.error(), c.error);
    }
}

TEST(AiKey, LooksLikeKey) {
    EXPECT_TRUE(looks_like_key("abcXYZ019-_"));
    for (const char* bad : {"", " a", "a+b", "a=b", "é"}) EXPECT_FALSE(looks_like_key(bad)) << bad;
}

TEST(AiFolders, DataFolderIsTheRecipesFoldersParent) {
    EXPECT_EQ(data_dir_of("/home/u/.local/share/vornik/recipes"), "/home/u/.local/share/vornik");
    EXPECT_EQ(data_dir_of("recipes"), "recipes");
}

}  // namespace
}  // namespace vornik::app::ai
