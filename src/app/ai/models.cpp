#include "app/ai/models.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "core/text.h"

namespace vornik::app::ai {
namespace {

bool metadata_readable(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

std::string openrouter_base() {
    if (const char* env = std::getenv("VORNIK_OPENROUTER_API"); env && *env) return env;
    return std::string(kOpenRouterApi);
}

std::optional<std::filesystem::path> find_opencode() {
    const char* home = std::getenv("HOME");
    if (!home) return std::nullopt;
    const std::filesystem::path places[] = {std::filesystem::path(home) / ".opencode/bin/opencode",
                                            "/opt/homebrew/bin/opencode", "/usr/local/bin/opencode"};
    for (const auto& p : places)
        if (metadata_readable(p)) return p;
    return std::nullopt;
}

bool compare_model_ids(std::string_view a, std::string_view b) {
    constexpr std::string_view kAuto = "openrouter/auto";
    if (a == kAuto || b == kAuto) return a == kAuto && b != kAuto;
    return a < b;  // byte order; a prefix sorts first
}

std::vector<std::string> opencode_model_lines(std::string_view output) {
    std::vector<std::string> ids;
    const std::string text = valid_utf8(output);
    for_each_line(text, [&](std::string_view line) {
        const std::string_view t = trim_whitespace(line);
        if (t.find('/') != std::string_view::npos) ids.emplace_back(t);
        return true;
    });
    return ids;
}

std::expected<std::vector<std::string>, std::string> openrouter_model_ids(std::string_view answer) {
    auto v = json::parse(answer);
    if (!v) return std::unexpected(std::string("OpenRouter sent back something unreadable"));
    std::vector<std::string> ids;
    if (const json::Value* data = v->find("data"); data && data->is_array()) {
        for (const auto& el : data->as_array())
            if (const json::Value* id = el.find("id"); id && id->is_string()) ids.push_back(id->as_string());
    }
    std::stable_sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
        return compare_model_ids(a, b);
    });
    return ids;
}

std::vector<std::string> curl_args(std::vector<std::string> rest) {
    std::vector<std::string> args;
    args.reserve(rest.size() + 1);
    args.emplace_back("-q");
    for (auto& a : rest) args.push_back(std::move(a));
    return args;
}

std::expected<json::Value, std::string> ai_models(std::string_view provider, std::chrono::milliseconds limit) {
    std::vector<std::string> ids;
    if (provider == "opencode") {
        const auto program = find_opencode();
        if (!program) return std::unexpected(std::string("OpenCode isn’t installed"));
        auto out = run_with_timeout({program->string(), {"models"}, std::nullopt}, std::nullopt, limit);
        if (!out) return std::unexpected(out.error());
        if (!out->success) return std::unexpected(std::string(trim_whitespace(valid_utf8(out->err))));
        ids = opencode_model_lines(out->out);
    } else {
        auto out = run_with_timeout(
            {"curl", curl_args({"-sS", "--max-time", "20", openrouter_base() + "/models"}), std::nullopt},
            std::nullopt, limit);
        if (!out) return std::unexpected(out.error());
        if (!out->success)
            return std::unexpected(
                fmt::format("Couldn’t reach OpenRouter: {}", trim_whitespace(valid_utf8(out->err))));
        auto listed = openrouter_model_ids(out->out);
        if (!listed) return std::unexpected(listed.error());
        ids = std::move(*listed);
    }
    json::Array arr;
    for (auto& id : ids) arr.emplace_back(std::move(id));
    return json::Value(std::move(arr));
}

}  // namespace vornik::app::ai
