// The one command handler: the 27 command names, their arguments, and whether each runs at
// once on the main thread or as blocking work on the shell's pool.
#pragma once

#include <span>
#include <string_view>

#include "app/app.h"

namespace vornik::app {

enum class CommandKind { sync, async };

struct CommandInfo {
    std::string_view name;
    CommandKind kind;
};

// Every command, in the order of the table.
std::span<const CommandInfo> command_table();

// False, with `call` untouched, when the name is no command (exact, case-sensitive match).
// Otherwise the call is taken over and answered exactly once.
bool invoke_handler(App& app, Call& call);

// hud_resize's width + 12 as an unsigned 32-bit value: the fraction cut off, saturating at
// both ends, not-a-number 0.
uint32_t hud_width_for(double width);

// The set_recipe command's body on an already read recipe.
json::Value set_recipe(App& app, Recipe recipe);

}  // namespace vornik::app
