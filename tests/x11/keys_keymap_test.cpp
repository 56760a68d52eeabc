#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <string>

#include "core/keys.h"
#include "desktop/x11/x11_connection.h"

namespace vornik {
namespace {

struct KeymapDeleter {
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
};

// Every row of the key table names a key of the server's keymap by its canonical XKB name,
// so a recorded key reads back as the same name; on the server's US layout the key's first
// symbol is the row's fallback keysym, so both ways to find a key agree.
TEST(KeyTableOnX, EveryRowIsAKeyOfTheServersKeymap) {
    const auto connection = x11::Connection::open();
    ASSERT_NE(connection, nullptr) << "no X server";
    xcb_connection_t* c = connection->get();
    ASSERT_TRUE(xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                            nullptr));
    const int32_t device = xkb_x11_get_core_keyboard_device_id(c);
    ASSERT_GE(device, 0);
    const std::unique_ptr<xkb_context, KeymapDeleter> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    ASSERT_NE(context, nullptr);
    const std::unique_ptr<xkb_keymap, KeymapDeleter> keymap(
        xkb_x11_keymap_new_from_device(context.get(), c, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
    ASSERT_NE(keymap, nullptr);

    for (const KeyRow& row : KEY_TABLE) {
        SCOPED_TRACE(std::string(row.name));
        const std::string xkb(row.code.xkb);
        const xkb_keycode_t key = xkb_keymap_key_by_name(keymap.get(), xkb.c_str());
        ASSERT_NE(key, XKB_KEYCODE_INVALID) << xkb;
        EXPECT_STREQ(xkb_keymap_key_get_name(keymap.get(), key), xkb.c_str()) << "not the canonical name";
        const xkb_keysym_t* syms = nullptr;
        ASSERT_GE(xkb_keymap_key_get_syms_by_level(keymap.get(), key, 0, 0, &syms), 1);
        EXPECT_EQ(syms[0], row.code.keysym);
    }
}

}  // namespace
}  // namespace vornik
