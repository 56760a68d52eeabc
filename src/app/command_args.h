// Reading a command's arguments by key, with the recipe model's readers. A failure is the
// whole rejection text: "invalid args `{key}` for command `{name}`: {reason}".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_bodies.h"
#include "core/cleanup.h"
#include "core/json.h"
#include "core/recipe.h"

namespace vornik::app {

template <class T>
using Arg = std::expected<T, std::string>;

// Bare readers: the reason a value is refused.
Arg<std::string> read_text_value(const json::Value& v);
Arg<uint64_t> read_u64_value(const json::Value& v);
Arg<double> read_f64_value(const json::Value& v);
Arg<CleanupLevel> read_cleanup_level_value(const json::Value& v);

// One command's arguments.
class Args {
public:
    Args(std::string_view command, const json::Value& args) : command_(command), args_(args) {}

    Arg<std::string> text(std::string_view key) const;
    Arg<std::optional<std::string>> optional_text(std::string_view key) const;
    Arg<uint64_t> unsigned_integer(std::string_view key) const;
    Arg<double> number(std::string_view key) const;
    Arg<Rect> rect(std::string_view key) const;
    Arg<Recipe> recipe(std::string_view key) const;
    Arg<Cond> cond(std::string_view key) const;
    Arg<ai::Settings> settings(std::string_view key) const;
    Arg<CleanupLevel> cleanup_level(std::string_view key) const;

private:
    // The value of a required key, or the missing-key rejection.
    Arg<const json::Value*> required(std::string_view key) const;
    std::string wrap(std::string_view key, std::string_view reason) const;
    static std::string reason_of(const std::string& reason) { return reason; }
    // The record readers' errors carry no position here.
    static std::string reason_of(const json::Error& e) { return e.display(); }
    template <class T, class Read>
    Arg<T> read(std::string_view key, Read reader) const {
        auto v = required(key);
        if (!v) return std::unexpected(v.error());
        auto r = reader(**v);
        if (!r) return std::unexpected(wrap(key, reason_of(r.error())));
        // Built in place: moving a whole expected of a recursive record trips clang's constraint check.
        return Arg<T>(std::in_place, std::move(*r));
    }

    std::string_view command_;
    const json::Value& args_;
};

}  // namespace vornik::app
