#include "app/command_args.h"

#include <fmt/format.h>

#include <limits>

#include "core/json_de.h"
#include "core/recipe_json.h"

namespace vornik::app {

namespace de = json::de;

Arg<std::string> read_text_value(const json::Value& v) {
    auto s = de::TreeDes(v, false).string("a string");
    if (!s) return std::unexpected(s.error().message);
    return *s;
}

Arg<uint64_t> read_u64_value(const json::Value& v) {
    constexpr std::string_view kName = "u64";
    auto n = de::TreeDes(v, false).number(kName);
    if (!n) return std::unexpected(n.error().message);
    switch (n->kind) {
        case de::Number::Kind::u64: return n->u;
        case de::Number::Kind::i64: return std::unexpected(de::invalid_value(de::found_signed(n->i), kName).message);
        case de::Number::Kind::f64: break;
    }
    return std::unexpected(de::invalid_type(de::found_float(n->f), kName).message);
}

Arg<double> read_f64_value(const json::Value& v) {
    auto n = de::TreeDes(v, false).number("f64");
    if (!n) return std::unexpected(n.error().message);
    switch (n->kind) {
        case de::Number::Kind::u64: return static_cast<double>(n->u);
        case de::Number::Kind::i64: return static_cast<double>(n->i);
        case de::Number::Kind::f64: return n->f;
    }
    return 0.0;
}

// A word: the level's name as a string, or an object whose single key is the name.
Arg<CleanupLevel> read_cleanup_level_value(const json::Value& v) {
    if (v.is_string()) return cleanup_level_from_str(v.as_string());
    if (v.is_object()) {
        const auto& o = v.as_object();
        if (o.size() != 1) return std::unexpected(de::invalid_value("map", "map with a single key").message);
        auto level = cleanup_level_from_str(o[0].key);
        if (!level) return level;
        const auto& unit = o[0].value;
        if (unit.is_null() || (unit.is_object() && unit.as_object().empty())) return level;
        return std::unexpected(de::invalid_type(de::found_of(unit), "unit").message);
    }
    return std::unexpected(de::invalid_type(de::found_of(v), "string or map").message);
}

std::string Args::wrap(std::string_view key, std::string_view reason) const {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

Arg<const json::Value*> Args::required(std::string_view key) const {
    const json::Value* v = args_.find(key);
    if (!v) return std::unexpected(wrap(key, fmt::format("command {} missing required key {}", command_, key)));
    return v;
}

Arg<std::string> Args::text(std::string_view key) const { return read<std::string>(key, read_text_value); }

Arg<std::optional<std::string>> Args::optional_text(std::string_view key) const {
    const json::Value* v = args_.find(key);
    if (!v || v->is_null()) return std::optional<std::string>{};
    auto s = read_text_value(*v);
    if (!s) return std::unexpected(wrap(key, s.error()));
    return std::optional<std::string>(std::move(*s));
}

Arg<uint64_t> Args::unsigned_integer(std::string_view key) const { return read<uint64_t>(key, read_u64_value); }
Arg<double> Args::number(std::string_view key) const { return read<double>(key, read_f64_value); }
Arg<Rect> Args::rect(std::string_view key) const {
    return read<Rect>(key, read_rect_arg);
}
Arg<Recipe> Args::recipe(std::string_view key) const {
    return read<Recipe>(key, read_recipe_arg);
}
Arg<Cond> Args::cond(std::string_view key) const {
    return read<Cond>(key, read_cond);
}
Arg<ai::Settings> Args::settings(std::string_view key) const {
    return read<ai::Settings>(key, ai::read_settings_arg);
}
Arg<CleanupLevel> Args::cleanup_level(std::string_view key) const {
    return read<CleanupLevel>(key, read_cleanup_level_value);
}


}  // namespace vornik::app
