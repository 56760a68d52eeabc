#include "desktop/x11/input_keymap.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <string>

#include "core/keys.h"

namespace vornik::x11 {

InputKeymap::InputKeymap(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    min_ = setup->min_keycode;
    max_ = setup->max_keycode;
    xcb_generic_error_t* err = nullptr;
    auto* map = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, min_, static_cast<uint8_t>(max_ - min_ + 1)), &err);
    std::free(err);
    if (map) {
        per_code_ = map->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        syms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map));
        std::free(map);
    }
    if (!xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return;
    int32_t device = xkb_x11_get_core_keyboard_device_id(c);
    if (device < 0) return;
    ctx_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (ctx_) keymap_ = xkb_x11_keymap_new_from_device(ctx_, c, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
}

InputKeymap::~InputKeymap() {
    if (keymap_) xkb_keymap_unref(keymap_);
    if (ctx_) xkb_context_unref(ctx_);
}

std::optional<xcb_keycode_t> InputKeymap::keycode_for_table_name(std::string_view name) const {
    std::optional<KeyCode> code = key_code_for_name(name);
    if (!code) return std::nullopt;
    if (keymap_) {
        xkb_keycode_t k = xkb_keymap_key_by_name(keymap_, std::string(code->xkb).c_str());
        if (k != XKB_KEYCODE_INVALID && k >= min_ && k <= max_) return static_cast<xcb_keycode_t>(k);
    }
    if (auto found = find_keysym(code->keysym)) return found->first;
    return std::nullopt;
}

std::optional<std::string> InputKeymap::table_name_for(xcb_keycode_t code) const {
    if (!keymap_) return std::nullopt;
    const char* xkb = xkb_keymap_key_get_name(keymap_, code);
    if (!xkb) return std::nullopt;
    auto name = key_name_for_code(xkb);
    if (!name) return std::nullopt;
    return std::string(*name);
}

std::optional<std::pair<xcb_keycode_t, int>> InputKeymap::find_keysym(uint32_t sym) const {
    if (per_code_ == 0 || sym == 0) return std::nullopt;
    for (int level = 0; level < 2 && level < per_code_; ++level) {
        for (size_t i = 0; i * per_code_ < syms_.size(); ++i) {
            if (syms_[i * per_code_ + level] == sym) return std::pair{static_cast<xcb_keycode_t>(min_ + i), level};
        }
    }
    return std::nullopt;
}

std::vector<xcb_keycode_t> InputKeymap::spare_keycodes() const {
    std::vector<xcb_keycode_t> out;
    if (per_code_ == 0) return out;
    for (size_t i = 0; i * per_code_ < syms_.size(); ++i) {
        bool empty = true;
        for (size_t l = 0; l < per_code_; ++l) empty = empty && syms_[i * per_code_ + l] == 0;
        if (empty) out.push_back(static_cast<xcb_keycode_t>(min_ + i));
    }
    return out;
}

void InputKeymap::set_keysym(xcb_keycode_t code, uint32_t sym) {
    if (per_code_ == 0 || code < min_) return;
    size_t base = size_t(code - min_) * per_code_;
    if (base + per_code_ > syms_.size()) return;
    for (size_t l = 0; l < per_code_; ++l) syms_[base + l] = l < 2 ? sym : 0;
}

}  // namespace vornik::x11
