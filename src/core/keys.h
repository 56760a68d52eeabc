// The key names recipes may use, each with the physical key it stands for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/recipe.h"

namespace vornik {

// A key's code on X11 is its physical position: the XKB key name, which the desktop layer
// turns into a keycode of the running server. The keysym is the fallback for a keymap
// that has no key of that name.
struct KeyCode {
    std::string_view xkb;
    uint32_t keysym = 0;
    bool operator==(const KeyCode&) const = default;
};

struct KeyRow {
    std::string_view name;  // lower case, as recipes write it after lower-casing
    KeyCode code;
};

// Event flag masks of the modifier keys; left and right keys share one mask.
inline constexpr uint64_t kFlagShift = 0x20000;
inline constexpr uint64_t kFlagControl = 0x40000;
inline constexpr uint64_t kFlagOption = 0x80000;
inline constexpr uint64_t kFlagCommand = 0x100000;

// Every key name the program accepts, in the fixed order of the classic ANSI layout's
// virtual key codes. Every code appears once.
inline constexpr std::array<KeyRow, 76> KEY_TABLE = {{
    {"a", {"AC01", 0x0061}},          {"s", {"AC02", 0x0073}},
    {"d", {"AC03", 0x0064}},          {"f", {"AC04", 0x0066}},
    {"h", {"AC06", 0x0068}},          {"g", {"AC05", 0x0067}},
    {"z", {"AB01", 0x007a}},          {"x", {"AB02", 0x0078}},
    {"c", {"AB03", 0x0063}},          {"v", {"AB04", 0x0076}},
    {"b", {"AB05", 0x0062}},          {"q", {"AD01", 0x0071}},
    {"w", {"AD02", 0x0077}},          {"e", {"AD03", 0x0065}},
    {"r", {"AD04", 0x0072}},          {"y", {"AD06", 0x0079}},
    {"t", {"AD05", 0x0074}},          {"1", {"AE01", 0x0031}},
    {"2", {"AE02", 0x0032}},          {"3", {"AE03", 0x0033}},
    {"4", {"AE04", 0x0034}},          {"6", {"AE06", 0x0036}},
    {"5", {"AE05", 0x0035}},          {"=", {"AE12", 0x003d}},
    {"9", {"AE09", 0x0039}},          {"7", {"AE07", 0x0037}},
    {"-", {"AE11", 0x002d}},          {"8", {"AE08", 0x0038}},
    {"0", {"AE10", 0x0030}},          {"]", {"AD12", 0x005d}},
    {"o", {"AD09", 0x006f}},          {"u", {"AD07", 0x0075}},
    {"[", {"AD11", 0x005b}},          {"i", {"AD08", 0x0069}},
    {"p", {"AD10", 0x0070}},          {"return", {"RTRN", 0xff0d}},
    {"l", {"AC09", 0x006c}},          {"j", {"AC07", 0x006a}},
    {"'", {"AC11", 0x0027}},          {"k", {"AC08", 0x006b}},
    {";", {"AC10", 0x003b}},          {"\\", {"BKSL", 0x005c}},
    {",", {"AB08", 0x002c}},          {"/", {"AB10", 0x002f}},
    {"n", {"AB06", 0x006e}},          {"m", {"AB07", 0x006d}},
    {".", {"AB09", 0x002e}},          {"tab", {"TAB", 0xff09}},
    {"space", {"SPCE", 0x0020}},      {"`", {"TLDE", 0x0060}},
    {"delete", {"BKSP", 0xff08}},     {"escape", {"ESC", 0xff1b}},
    {"cmd", {"LWIN", 0xffeb}},        {"shift", {"LFSH", 0xffe1}},
    {"capslock", {"CAPS", 0xffe5}},   {"option", {"LALT", 0xffe9}},
    {"control", {"LCTL", 0xffe3}},    {"rightshift", {"RTSH", 0xffe2}},
    {"rightoption", {"RALT", 0xffea}}, {"rightcontrol", {"RCTL", 0xffe4}},
    {"f5", {"FK05", 0xffc2}},         {"f6", {"FK06", 0xffc3}},
    {"f7", {"FK07", 0xffc4}},         {"f3", {"FK03", 0xffc0}},
    {"f8", {"FK08", 0xffc5}},         {"f9", {"FK09", 0xffc6}},
    {"f11", {"FK11", 0xffc8}},        {"f10", {"FK10", 0xffc7}},
    {"f12", {"FK12", 0xffc9}},        {"f4", {"FK04", 0xffc1}},
    {"f2", {"FK02", 0xffbf}},         {"f1", {"FK01", 0xffbe}},
    {"left", {"LEFT", 0xff51}},       {"right", {"RGHT", 0xff53}},
    {"down", {"DOWN", 0xff54}},       {"up", {"UP", 0xff52}},
}};

// The code of a key name after full Unicode lower-casing ("SPACE" and "space" alike).
std::optional<KeyCode> key_code_for_name(std::string_view name);

// The name of the key at a physical position, given as its XKB key name.
std::optional<std::string_view> key_name_for_code(std::string_view xkb);

// The modifier mask of an already lower-cased key name; 0 for every ordinary key.
uint64_t modifier_flag(std::string_view lowered_name);

// "Step {}: unknown key “{}”" for a key, hold or release step whose key is not in the table.
std::optional<std::string> check_step_keys(std::size_t index, const Step& step);

}  // namespace vornik
