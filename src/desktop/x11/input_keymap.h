// The server's keyboard as the key table needs it: XKB key names to keycodes and back, plus
// the core keysym table that typing looks characters up in.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct xkb_context;
struct xkb_keymap;

namespace vornik::x11 {

class InputKeymap {
public:
    // Reads the keymap of the core keyboard on `c`; an empty keymap when XKB is missing.
    explicit InputKeymap(xcb_connection_t* c);
    ~InputKeymap();
    InputKeymap(const InputKeymap&) = delete;
    InputKeymap& operator=(const InputKeymap&) = delete;

    // The keycode of a key-table name (already lower-cased): its XKB key name, else its keysym.
    std::optional<xcb_keycode_t> keycode_for_table_name(std::string_view name) const;
    // The key-table name of a keycode, through its XKB key name.
    std::optional<std::string> table_name_for(xcb_keycode_t code) const;
    // The first keycode and shift level (0 or 1) whose core keysym is `sym`.
    std::optional<std::pair<xcb_keycode_t, int>> find_keysym(uint32_t sym) const;
    // Keycodes with no keysym at all: free to borrow for typing.
    std::vector<xcb_keycode_t> spare_keycodes() const;
    // Notes that a keycode now means `sym` at its first two levels.
    void set_keysym(xcb_keycode_t code, uint32_t sym);

private:
    xkb_context* ctx_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xcb_keycode_t min_ = 8, max_ = 255;
    uint8_t per_code_ = 0;
    std::vector<uint32_t> syms_;  // per_code_ keysyms for each keycode from min_
};

}  // namespace vornik::x11
