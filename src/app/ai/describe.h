// Writing a recipe from the user's words: one conversation with the chosen provider, the
// answer read and checked by the recipe model, and one round of correction.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ai/settings.h"
#include "app/child_process.h"
#include "core/recipe.h"

namespace vornik::app::ai {

struct ChatMessage {
    std::string role;  // "user" or "assistant"
    std::string content;
};

struct DescribeRequest {
    std::filesystem::path recipes_dir;
    Settings settings;
    std::string text;
    std::string app;  // the current target's name
    std::optional<std::string> key;
};

inline constexpr std::string_view kRequestFile = "ai-request.json";
inline constexpr std::string_view kWorkFolder = "ai-work";

// The request body of a chat completion: {"max_tokens", "messages", "model"}, compact.
std::string openrouter_body(const std::string& model, const std::vector<ChatMessage>& messages);
// curl's configuration on its standard input; every value quoted and escaped.
std::string curl_config(std::string_view base, std::string_view key, const std::filesystem::path& body_path);
// Everything OpenCode gets as one prompt argument.
std::string opencode_prompt(const std::vector<ChatMessage>& messages);
// The answer text collected from OpenCode's JSON event lines, or its error.
std::expected<std::string, std::string> opencode_answer(std::string_view output, bool success,
                                                        std::string_view err);
// The reply text of a chat-completion answer, or the failure to show.
std::expected<std::string, std::string> openrouter_answer(std::string_view answer);

std::expected<std::string, std::string> ask_opencode(const DescribeRequest& req,
                                                     const std::vector<ChatMessage>& messages,
                                                     std::chrono::milliseconds limit);
std::expected<std::string, std::string> ask_openrouter(const DescribeRequest& req,
                                                       const std::vector<ChatMessage>& messages,
                                                       std::chrono::milliseconds limit);

// The command `describe`.
std::expected<Recipe, std::string> ai_describe(const DescribeRequest& req,
                                               std::chrono::milliseconds limit = kChildTimeLimit);

}  // namespace vornik::app::ai
