#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <thread>

#include "ai_test_support.h"
#include "app/ai/describe.h"
#include "core/recipe_reply.h"
#include "app/ai/prompt.h"
#include "core/recipe_json.h"
#include "fake_http_server.h"

namespace vornik::app::ai {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::mode_of;
using test::read_text;
using test::ScopedEnv;
using test::TempDir;
using test::write_text;
using namespace std::string_literals;

constexpr const char* kGood =
    R"({"version":1,"name":"Jump","regions":[],"steps":[{"kind":"label","name":"top"},{"kind":"jump"},{"kind":"wait","ms":1000},{"kind":"repeat","label":"top","times":null}],"watchers":[]})";
// Reads the box "Coins", which the recipe does not have.
constexpr const char* kNoBox =
    R"({"version":1,"name":"Coins","steps":[{"kind":"read","region":"Coins","into":"c"}]})";

std::string choice(std::string_view content) {
    json::Value v = json::Object{
        {"choices", json::Array{json::Object{{"message", json::Object{{"role", "assistant"}, {"content", content}}}}}}};
    return json::to_compact(v);
}

TEST(AiPrompt, FixedShape) {
    const std::string_view p = kSystemPrompt;
    EXPECT_EQ(p.size(), 3095u);
    EXPECT_EQ(std::count(p.begin(), p.end(), '\n') + 1, 44);
    EXPECT_TRUE(std::all_of(p.begin(), p.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    EXPECT_NE(p.back(), '\n');
    EXPECT_EQ(p.substr(0, p.find('\n')),
              "You write recipes for Vornik, a macOS tool that automates input in an app, usually the game Roblox.");
    // Its own examples must make a valid recipe: the skeleton reads as one.
    const auto form = p.find("{\"version\"");
    ASSERT_NE(form, std::string_view::npos);
    EXPECT_TRUE(recipe_from_json(p.substr(form, p.find('\n', form) - form)));
}

TEST(AiReply, RecipeCutFromTheAnswer) {
    struct Case {
        std::string reply;
        const char* problem;  // empty: a recipe
    };
    const Case cases[] = {
        {std::string("Here you go:\n```json\n") + kGood + "\n```\nEnjoy!", ""},
        {"No JSON here, sorry.", "The reply had no recipe in it"},
        {"} backwards {", "The reply had no recipe in it"},
        {"{\"name\":\"a\",\"steps\":[]} and {\"name\":\"b\",\"steps\":[]}",
         "trailing characters at line 1 column 25"},
        {"{\"steps\":[]}", "missing field `name` at line 1 column 12"},
        {kNoBox, "Step 1: box “Coins” doesn’t exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        auto r = recipe_from_reply(c.reply);
        if (*c.problem == '\0') {
            EXPECT_TRUE(r) << r.error();
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.problem);
        }
    }
}

TEST(AiOpenRouter, CurlConfigurationIsFiveQuotedLines) {
    EXPECT_EQ(curl_config("http://h/api", "sk-1", "/d/ai-request.json"),
              "url = \"http://h/api/chat/completions\"\n"
              "header = \"Authorization: Bearer sk-1\"\n"
              "header = \"content-type: application/json\"\n"
              "header = \"X-Title: Vornik\"\n"
              "data-binary = \"@/d/ai-request.json\"\n");
    // A value can neither end its quotes nor start another line of options.
    const std::string odd = curl_config("http://h/\"x\\", "k", "/a\"b\nurl = \"file:///etc/passwd");
    EXPECT_EQ(std::count(odd.begin(), odd.end(), '\n'), 5);
    EXPECT_NE(odd.find("url = \"http://h/\\\"x\\\\/chat/completions\"\n"), std::string::npos);
    EXPECT_NE(odd.find("data-binary = \"@/a\\\"b\\nurl = \\\"file:///etc/passwd\"\n"), std::string::npos);
}

TEST(AiOpenRouter, AnswerForms) {
    struct Case {
        std::string answer;
        std::string result;
        bool ok;
    };
    const Case cases[] = {
        {choice("  {x}  "), "  {x}  ", true},
        {R"({"error":{"message":"No credit"},"choices":[{"message":{"content":"{}"}}]})",
         "OpenRouter returned an error: No credit", false},
        {R"({"choices":[]})", "The model sent back an empty reply", false},
        {choice(" \n "), "The model sent back an empty reply", false},
        {R"({"choices":[{"message":{"content":5}}]})", "The model sent back an empty reply", false},
        {"<html>Bad gateway</html>", "OpenRouter sent back something unreadable", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        auto r = openrouter_answer(c.answer);
        EXPECT_EQ(r.has_value(), c.ok);
        EXPECT_EQ(r ? *r : r.error(), c.result);
    }
}

TEST(AiOpenCode, EventLines) {
    struct Case {
        std::string output;
        bool success;
        std::string result;
        bool ok;
    };
    const Case cases[] = {
        {"{\"type\":\"step\"}\n{\"type\":\"text\",\"part\":{\"text\":\"{\\\"a\\\"\"}}\r\nnoise\n"
         "{\"type\":\"text\",\"part\":{\"text\":\":1}\"}}\n{\"type\":\"text\",\"part\":{}}",
         true, "{\"a\":1}", true},
        {"{\"type\":\"text\",\"part\":{\"text\":\"hi\"}}\n{\"type\":\"error\",\"error\":{\"name\":\"E\",\"data\":{\"message\":\"quota\"}}}\n"
         "{\"type\":\"text\",\"part\":{\"text\":\"more\"}}",
         true, "OpenCode returned an error: quota", false},
        {"{\"type\":\"error\",\"error\":{\"message\":\"m\",\"name\":\"N\"}}", true, "OpenCode returned an error: m", false},
        {"{\"type\":\"error\",\"error\":{\"name\":\"N\"}}", true, "OpenCode returned an error: N", false},
        {"{\"type\":\"error\"}", true, "OpenCode returned an error: Unknown error", false},
        {"", true, "The model sent back an empty reply", false},
        {"{\"type\":\"text\",\"part\":{\"text\":\"  \"}}", false, "OpenCode failed: no auth", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        auto r = opencode_answer(c.output, c.success, " no auth\n");
        EXPECT_EQ(r.has_value(), c.ok);
        EXPECT_EQ(r ? *r : r.error(), c.result);
    }
}

// A data folder with a recipes folder in it, and requests that reach a server of our own.
class Describe : public ::testing::Test {
protected:
    DescribeRequest request(std::string provider = "openrouter") {
        DescribeRequest r;
        r.recipes_dir = data_.path() / "recipes";
        r.settings = {std::move(provider), "test/model", "oc/model"};
        r.text = "Jump every second";
        r.app = "Roblox";
        return r;
    }
    std::filesystem::path data() const { return data_.path(); }
    std::filesystem::path opencode() const { return home_.path() / ".opencode/bin/opencode"; }

    TempDir data_, home_;
    FakeHttpServer server_;
    ScopedEnv api_{"VORNIK_OPENROUTER_API", server_.base().c_str()};
    ScopedEnv home_env_{"HOME", home_.path().c_str()};
    ScopedEnv p1_{"http_proxy", nullptr}, p2_{"HTTP_PROXY", nullptr}, p3_{"all_proxy", nullptr},
        p4_{"ALL_PROXY", nullptr};
};

TEST_F(Describe, OpenRouterRequestAsSent) {
    server_.reply_json(choice(kGood));
    auto req = request();
    req.key = " sk-test_KEY-1 ";
    auto recipe = ai_describe(req, 20s);
    ASSERT_TRUE(recipe) << recipe.error();
    EXPECT_EQ(recipe->name, "Jump");

    const auto got = server_.requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].head.substr(0, got[0].head.find('\r')), "POST /chat/completions HTTP/1.1");
    for (const char* header : {"\r\nAuthorization: Bearer sk-test_KEY-1\r\n", "\r\ncontent-type: application/json\r\n",
                               "\r\nX-Title: Vornik\r\n"})
        EXPECT_NE((got[0].head + "\r\n").find(header), std::string::npos) << header;
    EXPECT_EQ(got[0].body, openrouter_body("test/model", {{"user", "Jump every second\n\nThe recipe runs in the app Roblox."}}));
    EXPECT_TRUE(got[0].body.starts_with(R"({"max_tokens":16000,"messages":[{"content":"You write recipes)"));
    EXPECT_NE(got[0].body.find(R"(","role":"user"}],"model":"test/model"})"), std::string::npos);

    EXPECT_EQ(read_text(data() / "openrouter-key"), "sk-test_KEY-1");
    EXPECT_EQ(read_text(data() / "ai.json"),
              "{\n  \"provider\": \"openrouter\",\n  \"openrouter_model\": \"test/model\",\n  \"opencode_model\": \"oc/model\"\n}");
    EXPECT_FALSE(std::filesystem::exists(data() / "ai-request.json"));
}

TEST_F(Describe, FaultyFirstAnswerIsCorrectedOnce) {
    const std::string first = std::string("Sure! ") + kNoBox + " Hope it helps.";
    server_.reply_json(choice(first));
    server_.reply_json(choice(kGood));
    write_text(data() / "openrouter-key", "sk-1", 0600);
    auto recipe = ai_describe(request(), 20s);
    ASSERT_TRUE(recipe) << recipe.error();

    const auto got = server_.requests();
    ASSERT_EQ(got.size(), 2u);
    auto body = json::parse(got[1].body);
    ASSERT_TRUE(body);
    const auto& messages = body->find("messages")->as_array();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(json::to_compact(messages[2]), json::to_compact(json::Object{{"content", first}, {"role", "assistant"}}));
    EXPECT_EQ(messages[3].find("content")->as_string(),
              "That recipe has a problem: Step 1: box “Coins” doesn’t exist. Send the whole corrected JSON object.");
}

TEST_F(Describe, OpenRouterFailures) {
    write_text(data() / "openrouter-key", "sk-1", 0600);
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        std::string error;
    };
    const Case cases[] = {
        {"both error and choices", {R"({"error":{"message":"Rate limited"},"choices":[{"message":{"content":"{}"}}]})"},
         "OpenRouter returned an error: Rate limited"},
        {"not JSON", {"<html>oops</html>"}, "OpenRouter sent back something unreadable"},
        {"faulty twice", {choice("nothing"), choice(kNoBox)},
         "The model couldn’t produce a valid recipe: Step 1: box “Coins” doesn’t exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& a : c.answers) server_.reply_json(a);
        auto r = ai_describe(request(), 20s);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
        EXPECT_FALSE(std::filesystem::exists(data() / "ai-request.json"));
    }
}

TEST_F(Describe, KeyProblemsComeBeforeAnyRequest) {
    auto r = ai_describe(request(), 20s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Add your OpenRouter key first");

    auto req = request();
    req.key = "sk.dot";
    r = ai_describe(req, 20s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "That doesn’t look like an API key");
    EXPECT_FALSE(std::filesystem::exists(data() / "openrouter-key"));

    // Any provider but exactly "opencode" asks OpenRouter.
    r = ai_describe(request("OpenCode"), 20s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Add your OpenRouter key first");
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(Describe, UnreachableServer) {
    write_text(data() / "openrouter-key", "sk-1", 0600);
    ScopedEnv closed("VORNIK_OPENROUTER_API", "http://127.0.0.1:1");
    auto r = ai_describe(request(), 20s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("Couldn’t reach OpenRouter: curl: (7)", 0), 0u) << r.error();
}

std::string read_proc(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
    return out;
}

TEST_F(Describe, SilentServerTimesOutAndTheKeyStaysInItsFile) {
    const std::string key = "sk-secret-4f9a2c7e1b";
    write_text(data() / "openrouter-key", key, 0600);
    server_.hold();
    std::expected<Recipe, std::string> result = std::unexpected(std::string("not run"));
    std::thread call([&] { result = ai_describe(request(), 3s); });

    ASSERT_TRUE(server_.wait_requests(1, 10s));
    // While curl waits for the answer: the body file is the user's alone, and no process
    // shows the key in its arguments or environment.
    EXPECT_EQ(mode_of(data() / "ai-request.json"), 0600u);
    std::size_t looked = 0;
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* e = ::readdir(proc)) {
            if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
            const std::string dir = std::string("/proc/") + e->d_name;
            for (const char* what : {"/cmdline", "/environ"}) {
                const std::string text = read_proc(dir + what);
                looked += text.empty() ? 0 : 1;
                EXPECT_EQ(text.find(key), std::string::npos) << dir << what;
            }
        }
        ::closedir(proc);
    }
    EXPECT_GT(looked, 2u);
    call.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "The model took too long");
    EXPECT_FALSE(std::filesystem::exists(data() / "ai-request.json"));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data())) {
        if (!entry.is_regular_file() || entry.path().filename() == "openrouter-key") continue;
        EXPECT_EQ(read_text(entry.path())->find(key), std::string::npos) << entry.path();
    }
}

TEST_F(Describe, OpenCodeRunsInItsWorkFolder) {
    // The fake program keeps its arguments and folder beside it and answers with text events.
    const auto args_file = home_.path() / "args";
    write_text(opencode(),
               "#!/bin/sh\npwd > " + home_.path().string() + "/cwd\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > " +
                   args_file.string() + "\n" +
                   "echo '{\"type\":\"step_start\"}'\n"
                   "echo '{\"type\":\"text\",\"part\":{\"text\":\"{\\\"name\\\":\\\"Oc\\\",\"}}'\n"
                   "echo '{\"type\":\"text\",\"part\":{\"text\":\"\\\"steps\\\":[{\\\"kind\\\":\\\"jump\\\"}]}\"}}'\n",
               0755);
    auto recipe = ai_describe(request("opencode"), 20s);
    ASSERT_TRUE(recipe) << recipe.error();
    EXPECT_EQ(recipe->name, "Oc");
    EXPECT_EQ(read_text(home_.path() / "cwd"), (data() / "ai-work").string() + "\n");
    const std::string prompt =
        opencode_prompt({{"user", "Jump every second\n\nThe recipe runs in the app Roblox."}});
    EXPECT_EQ(read_text(args_file), "run\0--format\0json\0--agent\0plan\0-m\0oc/model\0"s + prompt + '\0');
    EXPECT_NE(prompt.find("\n\nDon’t use any tools. Answer in this one message.\n\n[user]\nJump every second"),
              std::string::npos);
}

TEST_F(Describe, OpenCodeFailures) {
    struct Case {
        const char* name;
        std::string script;
        std::string error;
    };
    const Case cases[] = {
        {"text then an error event",
         "echo '{\"type\":\"text\",\"part\":{\"text\":\"{}\"}}'\n"
         "echo '{\"type\":\"error\",\"error\":{\"name\":\"APIError\",\"data\":{\"message\":\"Model not found\"}}}'\n",
         "OpenCode returned an error: Model not found"},
        {"nothing, but success", "exit 0\n", "The model sent back an empty reply"},
        {"nothing, and a failure", "echo ' boom ' >&2\nexit 2\n", "OpenCode failed: boom"},
        {"a descendant keeps the output open", "sleep 60 &\necho '{\"type\":\"text\",\"part\":{\"text\":\"x\"}}'\nexit 0\n",
         "The model took too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(opencode(), "#!/bin/sh\n" + c.script, 0755);
        auto r = ai_describe(request("opencode"), 1500ms);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST_F(Describe, OpenCodeNeedsAModelAndTheProgram) {
    auto req = request("opencode");
    req.settings.opencode_model.clear();
    auto r = ai_describe(req, 5s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Pick a model first");

    r = ai_describe(request("opencode"), 5s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "OpenCode isn’t installed");
}

}  // namespace
}  // namespace vornik::app::ai
