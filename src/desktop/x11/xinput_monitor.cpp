// The listen-only input watch on X11: XInput 2 raw events on the root window, on a connection
// of the watch's own. Raw events come from every device, whoever has a grab, and never repeat.
#include <poll.h>
#include <pthread.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <algorithm>
#include <tuple>
#include <utility>
#include <set>
#include <string_view>

#include "desktop/platform_monitor.h"
#include "desktop/x11/input_keymap.h"

namespace vornik {
namespace {

// Often enough to catch a warp into a corner at once, seldom enough to cost nothing while idle.
constexpr auto kPointerPoll = std::chrono::milliseconds(50);

template <class R>
struct Freed {
    R* p;
    explicit Freed(R* r) : p(r) {}
    ~Freed() { std::free(p); }
    Freed(const Freed&) = delete;
    Freed& operator=(const Freed&) = delete;
    R* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

template <class R, class Cookie>
R* reply_of(xcb_connection_t* c, Cookie cookie, R* (*fn)(xcb_connection_t*, Cookie, xcb_generic_error_t**)) {
    xcb_generic_error_t* err = nullptr;
    R* r = fn(c, cookie, &err);
    std::free(err);
    return r;
}

class XInputMonitor final : public InputMonitor {
public:
    XInputMonitor(xcb_connection_t* c, xcb_window_t root, uint8_t xi_opcode)
        : c_(c), root_(root), xi_opcode_(xi_opcode), keymap_(c) {
        load_xtest_devices();
        if (auto p = pointer()) std::tie(last_x_, last_y_) = *p;
    }
    ~XInputMonitor() override {
        std::free(pending_);
        xcb_disconnect(c_);
    }

    MonitorRead next(std::chrono::milliseconds timeout) override {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (xcb_connection_has_error(c_)) return std::unexpected(std::string("The X connection is gone"));
            xcb_generic_event_t* ev = std::exchange(pending_, nullptr);
            if (!ev) ev = xcb_poll_for_event(c_);
            if (ev) {
                if (auto in = convert(Freed(ev))) return in;
                continue;
            }
            auto now = std::chrono::steady_clock::now();
            if (now >= next_poll_) {
                next_poll_ = now + kPointerPoll;
                if (auto in = polled_motion()) return in;
            }
            if (now >= deadline) return std::optional<RawInput>{};
            auto wait = std::min(deadline, next_poll_) - now;
            pollfd pfd{xcb_get_file_descriptor(c_), POLLIN, 0};
            poll(&pfd, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        }
    }

    std::expected<std::vector<Rect>, std::string> displays() override {
        std::vector<Rect> out;
        // XCB closes the whole connection on a request of an extension the server lacks.
        const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c_, &xcb_randr_id);
        Freed mons(randr && randr->present
                       ? reply_of(c_, xcb_randr_get_monitors(c_, root_, 1), xcb_randr_get_monitors_reply)
                       : nullptr);
        if (mons) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(mons.p); it.rem; xcb_randr_monitor_info_next(&it))
                out.push_back({double(it.data->x), double(it.data->y), double(it.data->width), double(it.data->height)});
        }
        if (!out.empty()) return out;
        Freed geo(reply_of(c_, xcb_get_geometry(c_, root_), xcb_get_geometry_reply));
        if (!geo) return std::unexpected(std::string("Cannot read the displays"));
        out.push_back({0, 0, double(geo->width), double(geo->height)});
        return out;
    }

    bool still_down(const UserHeld& held) override {
        if (held.is_button) {
            Freed p(reply_of(c_, xcb_query_pointer(c_, root_), xcb_query_pointer_reply));
            if (!p || held.detail < 1 || held.detail > 5) return false;
            return (p->mask & (XCB_BUTTON_MASK_1 << (held.detail - 1))) != 0;
        }
        Freed k(reply_of(c_, xcb_query_keymap(c_), xcb_query_keymap_reply));
        if (!k || held.detail > 255) return false;
        return (k->keys[held.detail / 8] >> (held.detail % 8)) & 1;
    }

private:
    std::optional<std::pair<double, double>> pointer() {
        Freed p(reply_of(c_, xcb_query_pointer(c_, root_), xcb_query_pointer_reply));
        if (!p) return std::nullopt;
        return std::pair{double(p->root_x), double(p->root_y)};
    }

    // A warp (xdotool mousemove, for one) makes no raw event: only the pointer's new place
    // tells of it.
    std::optional<RawInput> polled_motion() {
        auto p = pointer();
        if (!p || (p->first == last_x_ && p->second == last_y_)) return std::nullopt;
        // A raw event that came before the answer explains the move, if anything does.
        if (xcb_generic_event_t* ev = xcb_poll_for_queued_event(c_)) {
            pending_ = ev;
            next_poll_ = {};
            return std::nullopt;
        }
        RawInput in;
        in.kind = RawKind::Motion;
        in.polled = true;
        in.x = p->first;
        in.y = p->second;
        in.dx = in.x - last_x_;
        in.dy = in.y - last_y_;
        last_x_ = in.x;
        last_y_ = in.y;
        return in;
    }

    void load_xtest_devices() {
        xtest_devices_.clear();
        Freed q(reply_of(c_, xcb_input_xi_query_device(c_, XCB_INPUT_DEVICE_ALL), xcb_input_xi_query_device_reply));
        if (!q) return;
        for (auto it = xcb_input_xi_query_device_infos_iterator(q.p); it.rem; xcb_input_xi_device_info_next(&it)) {
            std::string_view name(xcb_input_xi_device_info_name(it.data), xcb_input_xi_device_info_name_length(it.data));
            known_devices_.insert(it.data->deviceid);
            if (name.find("XTEST") != std::string_view::npos) xtest_devices_.insert(it.data->deviceid);
        }
    }

    std::optional<RawInput> convert(const Freed<xcb_generic_event_t>& ev) {
        if ((ev->response_type & 0x7f) != XCB_GE_GENERIC) return std::nullopt;
        auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(ev.p);
        if (ge->extension != xi_opcode_) return std::nullopt;
        auto* raw = reinterpret_cast<xcb_input_raw_key_press_event_t*>(ev.p);
        // Each raw event comes once per slave and once more through its master; keep the first.
        if (raw->deviceid != raw->sourceid) return std::nullopt;
        RawInput in;
        switch (ge->event_type) {
            case XCB_INPUT_RAW_KEY_PRESS: in.kind = RawKind::KeyPress; break;
            case XCB_INPUT_RAW_KEY_RELEASE: in.kind = RawKind::KeyRelease; break;
            case XCB_INPUT_RAW_BUTTON_PRESS: in.kind = RawKind::ButtonPress; break;
            case XCB_INPUT_RAW_BUTTON_RELEASE: in.kind = RawKind::ButtonRelease; break;
            case XCB_INPUT_RAW_MOTION: in.kind = RawKind::Motion; break;
            default: return std::nullopt;
        }
        in.detail = raw->detail;
        in.device = raw->sourceid;
        if (!known_devices_.contains(raw->sourceid)) load_xtest_devices();
        in.from_xtest = xtest_devices_.contains(raw->sourceid);
        if (in.kind == RawKind::KeyPress || in.kind == RawKind::KeyRelease) {
            if (in.detail <= 255) in.key = keymap_.table_name_for(static_cast<xcb_keycode_t>(in.detail));
            return in;
        }
        // Raw events carry device units, not places: ask where the pointer is now.
        auto p = pointer();
        in.x = p ? p->first : last_x_;
        in.y = p ? p->second : last_y_;
        in.dx = in.x - last_x_;
        in.dy = in.y - last_y_;
        last_x_ = in.x;
        last_y_ = in.y;
        return in;
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
    uint8_t xi_opcode_;
    x11::InputKeymap keymap_;
    std::set<uint16_t> xtest_devices_;
    std::set<uint16_t> known_devices_;
    double last_x_ = 0, last_y_ = 0;
    std::chrono::steady_clock::time_point next_poll_{};
    xcb_generic_event_t* pending_ = nullptr;  // read early while polling the pointer
};

}  // namespace

std::expected<std::unique_ptr<InputMonitor>, std::string> open_input_monitor() {
    return open_input_monitor_on(nullptr);
}

std::expected<std::unique_ptr<InputMonitor>, std::string> open_input_monitor_on(const char* display) {
    int screen_no = 0;
    xcb_connection_t* c = xcb_connect(display, &screen_no);
    auto fail = [c](const char* why) -> std::expected<std::unique_ptr<InputMonitor>, std::string> {
        xcb_disconnect(c);
        return std::unexpected(std::string(why));
    };
    if (xcb_connection_has_error(c)) return fail("Cannot open the X display");
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_input_id);
    if (!ext || !ext->present) return fail("The X server has no XInput extension");
    Freed ver(reply_of(c, xcb_input_xi_query_version(c, 2, 2), xcb_input_xi_query_version_reply));
    if (!ver || ver->major_version < 2 || (ver->major_version == 2 && ver->minor_version < 1))
        return fail("Watching input needs XInput 2.1");
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_no && it.rem; ++i) xcb_screen_next(&it);
    xcb_window_t root = it.data->root;
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } sel{{XCB_INPUT_DEVICE_ALL, 1},
          XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE |
              XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE |
              XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
    xcb_generic_error_t* err = xcb_request_check(c, xcb_input_xi_select_events_checked(c, root, 1, &sel.head));
    if (err) {
        std::free(err);
        return fail("Cannot watch raw input");
    }
    return std::make_unique<XInputMonitor>(c, root, ext->major_opcode);
}

void name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace vornik
