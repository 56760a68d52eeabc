// Where the two providers are reached: the OpenCode program and the OpenRouter address,
// and the model lists the page offers.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/child_process.h"
#include "core/json.h"

namespace vornik::app::ai {

// The OpenRouter API; the environment variable VORNIK_OPENROUTER_API replaces it (tests point
// it at a server of their own on the loopback interface).
inline constexpr std::string_view kOpenRouterApi = "https://openrouter.ai/api/v1";
std::string openrouter_base();

// $HOME/.opencode/bin/opencode, /opt/homebrew/bin/opencode, /usr/local/bin/opencode: the first
// that exists. Without HOME, none.
std::optional<std::filesystem::path> find_opencode();

// "openrouter/auto" first; the others byte by byte, a prefix before what it begins.
bool compare_model_ids(std::string_view a, std::string_view b);

// Every trimmed line of the output that holds a '/', in order.
std::vector<std::string> opencode_model_lines(std::string_view output);
// The "id" texts of the elements of "data", sorted; an answer that is not JSON is refused.
std::expected<std::vector<std::string>, std::string> openrouter_model_ids(std::string_view answer);

// The command `ai_models`: the model ids of "opencode" or, for any other provider, OpenRouter.
std::expected<json::Value, std::string> ai_models(std::string_view provider,
                                                  std::chrono::milliseconds limit = kChildTimeLimit);

// The lines of a program's output: "\n" ends a line, a "\r" before it belongs to the break.
// `f` returns false to stop.
template <class F>
void for_each_line(std::string_view text, F&& f) {
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!f(line)) return;
        if (nl == std::string_view::npos) return;
        text.remove_prefix(nl + 1);
    }
}

// curl's arguments before its own: "-q" first so that no ~/.curlrc is read.
std::vector<std::string> curl_args(std::vector<std::string> rest);

}  // namespace vornik::app::ai
