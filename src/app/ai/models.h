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

// curl's arguments before its own: "-q" first so that no ~/.curlrc is read.
std::vector<std::string> curl_args(std::vector<std::string> rest);

}  // namespace vornik::app::ai
