#include <gtest/gtest.h>

#include <algorithm>

#include "ai_test_support.h"
#include "app/ai/models.h"

namespace vornik::app::ai {
namespace {

using namespace std::chrono_literals;
using test::ScopedEnv;
using test::TempDir;
using test::write_text;

TEST(AiModels, OpenRouterListSortedWithAutoFirst) {
    auto ids = openrouter_model_ids(
        R"({"data":[{"id":"b"},{"id":"openrouter/auto"},{"id":"a"},{"id":5},{"name":"x"},"s",{"id":"ab"}]})");
    ASSERT_TRUE(ids);
    EXPECT_EQ(*ids, (std::vector<std::string>{"openrouter/auto", "a", "ab", "b"}));

    for (const char* empty : {R"({})", R"({"data":{"id":"a"}})", R"({"data":[{"id":1},{"id":null}]})"}) {
        auto none = openrouter_model_ids(empty);
        ASSERT_TRUE(none) << empty;
        EXPECT_TRUE(none->empty()) << empty;
    }
    auto bad = openrouter_model_ids("<html>busy</html>");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "OpenRouter sent back something unreadable");
}

TEST(AiModels, CompareIsAStrictOrder) {
    EXPECT_TRUE(compare_model_ids("openrouter/auto", "a"));
    EXPECT_FALSE(compare_model_ids("a", "openrouter/auto"));
    EXPECT_FALSE(compare_model_ids("openrouter/auto", "openrouter/auto"));
    EXPECT_TRUE(compare_model_ids("openai/gpt", "openai/gpt-4"));
    EXPECT_TRUE(compare_model_ids("Z/x", "a/x"));  // bytes, not letters
}

TEST(AiModels, OpenCodeLinesWithASlash) {
    EXPECT_EQ(opencode_model_lines("Available models\n\nanthropic/claude\r\n   openai/gpt-5  \nanthropic/claude"),
              (std::vector<std::string>{"anthropic/claude", "openai/gpt-5", "anthropic/claude"}));
}

TEST(AiModels, FindOpenCodeOnlyInItsPlaces) {
    TempDir home;
    {
        ScopedEnv env("HOME", home.path().c_str());
        EXPECT_EQ(find_opencode(), std::nullopt);
        write_text(home.path() / ".opencode/bin/opencode", "", 0644);  // found without being executable
        EXPECT_EQ(find_opencode(), home.path() / ".opencode/bin/opencode");
    }
    ScopedEnv no_home("HOME", nullptr);
    EXPECT_EQ(find_opencode(), std::nullopt);
}

TEST(AiModels, OpenCodeModelsThroughTheProgram) {
    TempDir home;
    ScopedEnv env("HOME", home.path().c_str());
    const auto program = home.path() / ".opencode/bin/opencode";

    write_text(program, "#!/bin/sh\n[ \"$1\" = models ] || exit 9\nprintf 'Models\\n\\na/one\\n  b/two  \\n'\n", 0755);
    auto ids = ai_models("opencode", 10s);
    ASSERT_TRUE(ids) << ids.error();
    EXPECT_EQ(json::to_compact(*ids), R"(["a/one","b/two"])");

    write_text(program, "#!/bin/sh\necho '  not logged in ' >&2\nexit 1\n", 0755);
    auto failed = ai_models("opencode", 10s);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "not logged in");

    std::filesystem::remove(program);
    auto missing = ai_models("opencode", 10s);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "OpenCode isn’t installed");
}

TEST(AiModels, CurlNeverReadsTheUsersConfiguration) {
    const auto args = curl_args({"-sS", "url"});
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args.front(), "-q");
    EXPECT_EQ(args.size(), 3u);
}

}  // namespace
}  // namespace vornik::app::ai
