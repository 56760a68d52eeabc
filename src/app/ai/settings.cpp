#include "app/ai/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <optional>

#include "app/ai/models.h"
#include "app/file_io.h"
#include "core/json_de.h"
#include "core/text.h"

namespace vornik::app::ai {
namespace {

using namespace json::de;

constexpr std::array<const char*, 3> kFields = {"provider", "openrouter_model", "opencode_model"};

std::string* field_of(Settings& s, std::size_t k) {
    switch (k) {
        case 0: return &s.provider;
        case 1: return &s.openrouter_model;
        default: return &s.opencode_model;
    }
}

R<Settings> read_settings(Des& d) {
    Settings s;
    std::array<bool, kFields.size()> seen{};
    Visitor v{
        "struct Settings",
        [&](MapAccess& m) -> Res {
            for (;;) {
                auto key = m.next_key();
                if (!key) return std::unexpected(key.error());
                if (!*key) return {};
                std::size_t k = 0;
                while (k < kFields.size() && **key != kFields[k]) ++k;
                if (k < kFields.size() && seen[k]) return std::unexpected(duplicate_field(kFields[k]));
                auto value = m.next_value();
                if (!value) return std::unexpected(value.error());
                if (k == kFields.size()) {
                    if (auto r = (*value)->ignore(); !r) return r;
                    continue;
                }
                seen[k] = true;
                auto text = (*value)->string("a string");
                if (!text) return std::unexpected(text.error());
                *field_of(s, k) = std::move(*text);
            }
        },
        [&](SeqAccess& q) -> Res {
            for (std::size_t k = 0; k < kFields.size(); ++k) {
                auto el = q.next_element();
                if (!el) return std::unexpected(el.error());
                if (!*el) return {};
                auto text = (*el)->string("a string");
                if (!text) return std::unexpected(text.error());
                *field_of(s, k) = std::move(*text);
            }
            return {};
        }};
    if (auto r = d.structure(v); !r) return std::unexpected(d.fix(r.error()));
    return s;
}

}  // namespace

std::filesystem::path data_dir_of(const std::filesystem::path& recipes_dir) {
    const auto parent = recipes_dir.parent_path();
    return parent.empty() ? recipes_dir : parent;
}

std::expected<Settings, json::Error> read_settings_arg(const json::Value& v) {
    TreeDes d(v, false);
    return read_settings(d);
}

json::Value settings_to_value(const Settings& s) {
    return json::Object{{"provider", s.provider},
                        {"openrouter_model", s.openrouter_model},
                        {"opencode_model", s.opencode_model}};
}

Settings load_settings(const std::filesystem::path& data_dir) {
    auto text = read_small_file(data_dir / kSettingsFile);
    if (!text) return {};
    TextDes d(*text);
    auto s = read_settings(d);
    if (!s || !d.end()) return {};
    return *s;
}

std::expected<void, std::string> save_settings(const std::filesystem::path& data_dir, const Settings& s) {
    return write_file_atomically(data_dir / kSettingsFile, json::to_pretty(settings_to_value(s)));
}

bool looks_like_key(std::string_view key) {
    if (key.empty()) return false;
    for (const char c : key) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_';
        if (!ok) return false;
    }
    return true;
}

std::expected<void, std::string> save_key(const std::filesystem::path& data_dir, std::string_view key) {
    const std::string_view trimmed = trim_whitespace(key);
    if (trimmed.empty()) return {};
    if (!looks_like_key(trimmed)) return std::unexpected(std::string("That doesn’t look like an API key"));
    const auto path = data_dir / kKeyFile;
    ::unlink(path.c_str());
    // Created for the owner alone from the first byte, never widened later.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::unexpected(system_error_text(errno));
    auto written = write_all(fd, trimmed);
    ::close(fd);
    return written;
}

std::expected<std::string, std::string> load_key(const std::filesystem::path& data_dir) {
    auto text = read_small_file(data_dir / kKeyFile);
    if (!text || valid_utf8(*text) != *text) return std::unexpected(std::string("Add your OpenRouter key first"));
    const std::string_view trimmed = trim_whitespace(*text);
    if (!looks_like_key(trimmed)) return std::unexpected(std::string("The saved OpenRouter key isn’t valid"));
    return std::string(trimmed);
}

json::Value ai_status(const std::filesystem::path& data_dir) {
    Settings s = load_settings(data_dir);
    struct stat st {};
    const bool has_key = ::stat((data_dir / kKeyFile).c_str(), &st) == 0;
    const bool opencode = find_opencode().has_value();
    if (s.provider.empty()) s.provider = (!has_key && opencode) ? "opencode" : "openrouter";
    if (s.openrouter_model.empty()) s.openrouter_model = kDefaultOpenRouterModel;
    return json::Object{{"settings", settings_to_value(s)}, {"has_key", has_key}, {"opencode", opencode}};
}

}  // namespace vornik::app::ai
