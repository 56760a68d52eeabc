// The AI writer's memory: the provider and a model for each in "ai.json", and the user's
// OpenRouter key in "openrouter-key", readable by the user alone.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vornik::app::ai {

struct Settings {
    std::string provider;  // "openrouter" or "opencode"; anything else counts as OpenRouter
    std::string openrouter_model;
    std::string opencode_model;
    bool operator==(const Settings&) const = default;
};

inline constexpr std::string_view kSettingsFile = "ai.json";
inline constexpr std::string_view kKeyFile = "openrouter-key";
inline constexpr std::string_view kDefaultOpenRouterModel = "openrouter/auto";

// The AI files live beside the recipes folder, in the program's data folder.
std::filesystem::path data_dir_of(const std::filesystem::path& recipes_dir);

// The `settings` argument: an object of three texts, each empty when missing.
std::expected<Settings, json::Error> read_settings_arg(const json::Value& v);
json::Value settings_to_value(const Settings& s);

// Empty settings when the file is missing, unreadable or not of the right shape.
Settings load_settings(const std::filesystem::path& data_dir);
std::expected<void, std::string> save_settings(const std::filesystem::path& data_dir, const Settings& s);

bool looks_like_key(std::string_view key);
// A key that trims to nothing is ignored; a bad one is refused before anything is written.
std::expected<void, std::string> save_key(const std::filesystem::path& data_dir, std::string_view key);
std::expected<std::string, std::string> load_key(const std::filesystem::path& data_dir);

// The reply of `ai_status`: {"settings", "has_key", "opencode"}.
json::Value ai_status(const std::filesystem::path& data_dir);

}  // namespace vornik::app::ai
