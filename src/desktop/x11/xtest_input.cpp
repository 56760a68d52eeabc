// Posting input through XTest on a connection of the host's own.
#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "desktop/platform_input.h"
#include "desktop/x11/input_guardian.h"
#include "desktop/x11/input_keymap.h"

namespace vornik {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kShiftLSym = 0xffe1;
constexpr uint32_t kReturnSym = 0xff0d;
constexpr uint16_t kShiftMask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK;
// Clients look a key up when they read its event; a borrowed keycode keeps its meaning this
// long after the last character so that a slow client still reads the right one.
constexpr auto kBorrowGrace = 60ms;

int16_t clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32767, 32767)); }

class XTestInput final : public InputBackend {
public:
    XTestInput(xcb_connection_t* c, const xcb_screen_t& screen)
        : c_(c), root_(screen.root), screen_w_(screen.width_in_pixels), screen_h_(screen.height_in_pixels),
          keymap_(c), spares_(keymap_.spare_keycodes()) {}
    ~XTestInput() override {
        end_typing();
        flush();  // tells the guardian about the last releases
        xcb_disconnect(c_);
    }

    std::optional<uint32_t> keycode_for(std::string_view name) override {
        auto code = keymap_.keycode_for_table_name(name);
        if (!code) return std::nullopt;
        return *code;
    }

    void key(uint32_t keycode, bool down) override { fake(down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode); }
    void button(uint32_t b, bool down) override { fake(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, b); }

    void move_to(int64_t x, int64_t y, const PostedNote& note) override {
        x = std::clamp<int64_t>(x, 0, screen_w_ - 1);
        y = std::clamp<int64_t>(y, 0, screen_h_ - 1);
        note(PostedKind::Motion, 0);
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, clamp16(x), clamp16(y), XCB_NONE);
    }
    void move_by(int64_t dx, int64_t dy) override {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, XCB_NONE, clamp16(dx), clamp16(dy), XCB_NONE);
    }

    void type_char(char32_t ch, const PostedNote& note) override {
        uint32_t sym = ch == U'\n' ? kReturnSym : xkb_utf32_to_keysym(static_cast<uint32_t>(ch));
        if (sym == 0) return;
        bool shifted = (modifier_state() & kShiftMask) != 0;
        if (auto found = keymap_.find_keysym(sym); found && !shifted) {
            auto [code, level] = *found;
            auto shift = keymap_.find_keysym(kShiftLSym);
            if (level == 0 || shift) {
                if (level == 1) press(shift->first, true, note);
                press(code, true, note);
                press(code, false, note);
                if (level == 1) press(shift->first, false, note);
                return;
            }
        }
        // Not on the keyboard, or Shift or Caps Lock would change it: lend a spare keycode the
        // character at both levels.
        if (spares_.empty()) return;
        xcb_keycode_t code = spares_[next_spare_++ % spares_.size()];
        remap(code, sym);
        borrowed_.insert(code);
        press(code, true, note);
        press(code, false, note);
    }

    void end_typing() override {
        if (borrowed_.empty()) return;
        flush();
        std::this_thread::sleep_for(kBorrowGrace);
        for (xcb_keycode_t code : borrowed_) remap(code, 0);
        borrowed_.clear();
        flush();
    }

    void flush() override {
        xcb_generic_error_t* err = nullptr;
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), &err));
        std::free(err);
        // The server has every release now: the guardian may forget them.
        for (auto [kind, code] : let_go_) guardian_note_up(kind, code);
        let_go_.clear();
        // Mapping notices pile up on this connection otherwise; nobody here needs them.
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) std::free(ev);
    }

    std::optional<Point> pointer() override {
        xcb_generic_error_t* err = nullptr;
        auto* p = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), &err);
        std::free(err);
        if (!p) return std::nullopt;
        Point at{double(p->root_x), double(p->root_y)};
        std::free(p);
        return at;
    }

    // The server is held for the three requests, so a warp by another program lands either
    // before the first look or after the second, never unseen in between.
    AroundMove around_move(const std::function<void()>& move) override {
        xcb_grab_server(c_);
        AroundMove seen;
        seen.before = pointer();
        move();
        seen.after = pointer();
        xcb_ungrab_server(c_);
        xcb_flush(c_);
        return seen;
    }

private:
    void fake(uint8_t type, uint32_t detail) {
        GuardedInput kind = type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE ? GuardedInput::key : GuardedInput::button;
        if (type == XCB_KEY_PRESS || type == XCB_BUTTON_PRESS)
            guardian_note_down(kind, static_cast<uint8_t>(detail));
        else
            let_go_.emplace_back(kind, static_cast<uint8_t>(detail));
        xcb_test_fake_input(c_, type, static_cast<uint8_t>(detail), XCB_CURRENT_TIME, XCB_NONE, 0, 0, XCB_NONE);
    }
    void press(xcb_keycode_t code, bool down, const PostedNote& note) {
        note(down ? PostedKind::KeyPress : PostedKind::KeyRelease, code);
        key(code, down);
    }
    void remap(xcb_keycode_t code, uint32_t sym) {
        if (sym != 0) guardian_note_down(GuardedInput::borrowed_keycode, code);
        if (sym == 0) let_go_.emplace_back(GuardedInput::borrowed_keycode, code);
        const xcb_keysym_t syms[2] = {sym, sym};
        xcb_change_keyboard_mapping(c_, 1, code, 2, syms);
        keymap_.set_keysym(code, sym);
    }
    uint16_t modifier_state() {
        xcb_generic_error_t* err = nullptr;
        auto* p = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), &err);
        std::free(err);
        if (!p) return 0;
        uint16_t mask = p->mask;
        std::free(p);
        return mask;
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
    int64_t screen_w_, screen_h_;
    x11::InputKeymap keymap_;
    std::vector<xcb_keycode_t> spares_;
    size_t next_spare_ = 0;
    std::set<xcb_keycode_t> borrowed_;
    std::vector<std::pair<GuardedInput, uint8_t>> let_go_;  // posted, not yet confirmed by the server
};

}  // namespace

std::expected<std::unique_ptr<InputBackend>, std::string> open_input_backend() {
    int screen_no = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_no);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return std::unexpected(std::string("Cannot open the X display"));
    }
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_test_id);
    if (!ext || !ext->present) {
        xcb_disconnect(c);
        return std::unexpected(std::string("The X server has no XTEST extension"));
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_no && it.rem; ++i) xcb_screen_next(&it);
    return std::make_unique<XTestInput>(c, *it.data);
}

}  // namespace vornik
