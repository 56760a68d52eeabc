#include "app/ai/describe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "app/ai/models.h"
#include "app/ai/prompt.h"
#include "app/file_io.h"
#include "core/recipe_json.h"
#include "core/recipe_reply.h"
#include "core/text.h"

namespace vornik::app::ai {
namespace {

constexpr int kMaxTokens = 16000;

// A value inside double quotes in curl's configuration: backslash escapes for what would
// end the value or the line.
std::string curl_quoted(std::string_view v) {
    std::string out = "\"";
    for (const char c : v) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\v': out += "\\v"; break;
            default: out += c;
        }
    }
    out += '"';
    return out;
}

const json::Value* path_of(const json::Value& v, std::initializer_list<std::string_view> keys) {
    const json::Value* at = &v;
    for (const auto k : keys) {
        at = at->find(k);
        if (!at) return nullptr;
    }
    return at;
}

// The request body lives only while curl runs, readable by the user alone.
class RequestFile {
public:
    explicit RequestFile(std::filesystem::path p) : path_(std::move(p)) {}
    ~RequestFile() { ::unlink(path_.c_str()); }
    RequestFile(const RequestFile&) = delete;
    RequestFile& operator=(const RequestFile&) = delete;

    std::expected<void, std::string> write(std::string_view body) {
        ::unlink(path_.c_str());
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return std::unexpected(system_error_text(errno));
        auto w = write_all(fd, body);
        ::close(fd);
        return w;
    }

private:
    std::filesystem::path path_;
};

}  // namespace

std::string openrouter_body(const std::string& model, const std::vector<ChatMessage>& messages) {
    json::Array list;
    list.emplace_back(json::Object{{"content", std::string(kSystemPrompt)}, {"role", "system"}});
    for (const auto& m : messages) list.emplace_back(json::Object{{"content", m.content}, {"role", m.role}});
    return json::to_compact(
        json::Object{{"max_tokens", kMaxTokens}, {"messages", std::move(list)}, {"model", model}});
}

std::string curl_config(std::string_view base, std::string_view key, const std::filesystem::path& body_path) {
    std::string out;
    out += "url = " + curl_quoted(fmt::format("{}/chat/completions", base)) + "\n";
    out += "header = " + curl_quoted(fmt::format("Authorization: Bearer {}", key)) + "\n";
    out += "header = " + curl_quoted("content-type: application/json") + "\n";
    out += "header = " + curl_quoted("X-Title: Vornik") + "\n";
    out += "data-binary = " + curl_quoted("@" + body_path.string()) + "\n";
    return out;
}

std::string opencode_prompt(const std::vector<ChatMessage>& messages) {
    std::string out(kSystemPrompt);
    out += "\n\nDon’t use any tools. Answer in this one message.\n";
    for (const auto& m : messages) out += fmt::format("\n[{}]\n{}\n", m.role, m.content);
    return out;
}

std::expected<std::string, std::string> opencode_answer(std::string_view output, bool success,
                                                        std::string_view err) {
    const std::string text = valid_utf8(output);
    std::string answer;
    std::optional<std::string> failure;
    for_each_line(text, [&](std::string_view line) {
        auto event = json::parse(line);
        if (!event) return true;
        const json::Value* type = event->find("type");
        if (!type || !type->is_string()) return true;
        if (type->as_string() == "error") {
            std::string detail = "Unknown error";
            for (const auto* v : {path_of(*event, {"error", "data", "message"}), path_of(*event, {"error", "message"}),
                                  path_of(*event, {"error", "name"})}) {
                if (v && v->is_string()) {
                    detail = v->as_string();
                    break;
                }
            }
            failure = fmt::format("OpenCode returned an error: {}", detail);
            return false;
        }
        if (type->as_string() == "text") {
            if (const json::Value* t = path_of(*event, {"part", "text"}); t && t->is_string()) answer += t->as_string();
        }
        return true;
    });
    if (failure) return std::unexpected(*failure);
    if (is_blank(answer)) {
        if (success) return std::unexpected(std::string("The model sent back an empty reply"));
        return std::unexpected(fmt::format("OpenCode failed: {}", trim_whitespace(valid_utf8(err))));
    }
    return answer;
}

std::expected<std::string, std::string> openrouter_answer(std::string_view answer) {
    auto v = json::parse(answer);
    if (!v) return std::unexpected(std::string("OpenRouter sent back something unreadable"));
    if (const json::Value* m = path_of(*v, {"error", "message"}); m && m->is_string())
        return std::unexpected(fmt::format("OpenRouter returned an error: {}", m->as_string()));
    if (const json::Value* choices = v->find("choices"); choices && choices->is_array() &&
                                                          !choices->as_array().empty()) {
        const json::Value* content = path_of(choices->as_array().front(), {"message", "content"});
        if (content && content->is_string() && !is_blank(content->as_string())) return content->as_string();
    }
    return std::unexpected(std::string("The model sent back an empty reply"));
}

std::expected<std::string, std::string> ask_opencode(const DescribeRequest& req,
                                                     const std::vector<ChatMessage>& messages,
                                                     std::chrono::milliseconds limit) {
    if (req.settings.opencode_model.empty()) return std::unexpected(std::string("Pick a model first"));
    const auto program = find_opencode();
    if (!program) return std::unexpected(std::string("OpenCode isn’t installed"));
    const auto work = data_dir_of(req.recipes_dir) / kWorkFolder;
    std::error_code ec;
    std::filesystem::create_directories(work, ec);
    if (ec) return std::unexpected(ec.message());
    auto out = run_with_timeout({program->string(),
                                 {"run", "--format", "json", "--agent", "plan", "-m", req.settings.opencode_model,
                                  opencode_prompt(messages)},
                                 work},
                                std::nullopt, limit);
    if (!out) return std::unexpected(out.error());
    return opencode_answer(out->out, out->success, out->err);
}

std::expected<std::string, std::string> ask_openrouter(const DescribeRequest& req,
                                                       const std::vector<ChatMessage>& messages,
                                                       std::chrono::milliseconds limit) {
    const auto data_dir = data_dir_of(req.recipes_dir);
    auto key = load_key(data_dir);
    if (!key) return std::unexpected(key.error());
    const auto body_path = data_dir / kRequestFile;
    std::expected<ChildOutput, std::string> out;
    {
        RequestFile body(body_path);
        if (auto w = body.write(openrouter_body(req.settings.openrouter_model, messages)); !w)
            return std::unexpected(w.error());
        // The key travels only on curl's standard input, never in its arguments or environment.
        out = run_with_timeout({"curl", curl_args({"-sS", "--max-time", "180", "-K", "-"}), std::nullopt},
                               curl_config(openrouter_base(), *key, body_path), limit);
    }
    if (!out) return std::unexpected(out.error());
    if (!out->success)
        return std::unexpected(fmt::format("Couldn’t reach OpenRouter: {}", trim_whitespace(valid_utf8(out->err))));
    return openrouter_answer(out->out);
}

std::expected<Recipe, std::string> ai_describe(const DescribeRequest& req, std::chrono::milliseconds limit) {
    const auto data_dir = data_dir_of(req.recipes_dir);
    if (req.key)
        if (auto saved = save_key(data_dir, *req.key); !saved) return std::unexpected(saved.error());
    if (auto saved = save_settings(data_dir, req.settings); !saved) return std::unexpected(saved.error());

    std::vector<ChatMessage> messages{{"user", fmt::format("{}\n\nThe recipe runs in the app {}.", req.text, req.app)}};
    const bool opencode = req.settings.provider == "opencode";
    for (int attempt = 1;; ++attempt) {
        auto answer = opencode ? ask_opencode(req, messages, limit) : ask_openrouter(req, messages, limit);
        if (!answer) return std::unexpected(answer.error());
        auto recipe = recipe_from_reply(*answer);
        if (recipe) return recipe;
        if (attempt == 2)
            return std::unexpected(fmt::format("The model couldn’t produce a valid recipe: {}", recipe.error()));
        messages.push_back({"assistant", std::move(*answer)});
        messages.push_back(
            {"user", fmt::format("That recipe has a problem: {}. Send the whole corrected JSON object.", recipe.error())});
    }
}

}  // namespace vornik::app::ai
