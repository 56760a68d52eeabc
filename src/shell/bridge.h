// The pages' side of the shell and the texts that cross between a page and the native side.
// A call arrives as the JSON text {"cmd": name, "args": {...}}; its answer goes back as an
// envelope string, {"ok": value} or {"err": text}, which the page parses: data, never code.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/shell.h"
#include "core/json.h"

namespace vornik::shell {

// Script message handlers the user script talks to.
inline constexpr std::string_view kCallHandler = "vornik";
inline constexpr std::string_view kReadyHandler = "vornikReady";

// Injected at document start into the top frame of every page: defines window.vornik.invoke
// and window.vornik.listen, and tells the native side when the document's scripts have run.
std::string_view bridge_user_script();

struct ParsedCall {
    std::string name;
    json::Value args;  // always an object
};

// Reads a call message with the program's JSON reader (and its nesting limit). Absent or null
// arguments become {}. The error is the rejection text for the page.
std::expected<ParsedCall, std::string> parse_call_message(std::string_view text);

// The envelope string for a call's answer.
std::string reply_envelope(const app::CallResult& result);

// The rejection of a call whose name is no command.
std::string unknown_command_text(std::string_view name);

// One script statement that hands an event to the page's listeners.
std::string event_statement(std::string_view event, const json::Value& payload);

}  // namespace vornik::shell
