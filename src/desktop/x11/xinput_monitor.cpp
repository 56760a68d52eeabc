// The listen-only input watch on X11: XInput 2 raw events on the root window, on a connection
// of the watch's own. Raw events come from every device, whoever has a grab, and never repeat.
#include <poll.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <tuple>
#include <utility>
#include <set>
#include <string_view>

#include "desktop/platform_monitor.h"
#include "desktop/x11/input_keymap.h"
#include "desktop/x11/x11_connection.h"

namespace vornik {
namespace {

// A warp (another program moving the pointer) makes no raw event and is seen only by asking.
// Until the watch is told another pace: often enough to catch a warp into a corner soon after (the
// poster looks before each of the run's own moves besides), seldom enough that a waiting run
// costs little: each question is a wake-up and a round trip.
constexpr auto kPointerPoll = std::chrono::milliseconds(100);
// After the focus left the window that had it, the window manager names the new active window
// a moment later; the answer waits for that, or this long when it never comes (an application
// in front that takes no keyboard focus).
constexpr auto kActiveWindowLag = std::chrono::milliseconds(50);
// Enough for any sane window manager's nesting of a client's inner windows.
constexpr int kMaxAncestors = 16;
constexpr auto kNever = std::chrono::steady_clock::time_point::max();
// On the root: the active window's changes, the focus leaving or reaching the root itself (from
// no window or the pointer's window to a real one and back), and the top-level windows' changes,
// after which the window in front may be another one.
constexpr uint32_t kRootMask =
    XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;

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
        active_atom_ = atom("_NET_ACTIVE_WINDOW");
        wm_check_atom_ = atom("_NET_SUPPORTING_WM_CHECK");
        pid_atom_ = atom("_NET_WM_PID");
        select_on(root_, kRootMask);
        resolve_at_ = std::chrono::steady_clock::now();
    }
    ~XInputMonitor() override {
        std::free(pending_);
        xcb_disconnect(c_);
    }

    MonitorRead next(std::chrono::milliseconds timeout) override {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (xcb_connection_has_error(c_)) return std::unexpected(std::string("The X connection is gone"));
            // Before more events: a stream of pointer moves must not hold the answer up.
            if (std::chrono::steady_clock::now() >= resolve_at_) {
                resolve_at_ = kNever;
                return front_event(resolve_front());
            }
            xcb_generic_event_t* ev = std::exchange(pending_, nullptr);
            if (!ev) ev = xcb_poll_for_queued_event(c_);
            // The socket is read only when it had something: an empty read is a system call on
            // every wake-up. What a reply's wait read early is in the queue above.
            if (!ev && std::exchange(readable_, false)) ev = xcb_poll_for_event(c_);
            if (ev) {
                readable_ = true;
                if (auto in = convert(Freed(ev))) return in;
                continue;
            }
            auto now = std::chrono::steady_clock::now();
            if (now >= next_poll_) {
                next_poll_ = now + poll_every_;
                // Back to the caller after each look: its next wait then ends with the next
                // look instead of waking once more in between for its own deadline.
                return polled_motion();
            }
            if (now >= deadline) return std::optional<RawInput>{};
            // A time already past is no wait; as a negative timeout poll() would wait for ever.
            auto wait = std::max(std::min({deadline, next_poll_, resolve_at_}) - now,
                                 std::chrono::steady_clock::duration::zero());
            pollfd pfd[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
            const nfds_t count = wake_fd_ >= 0 ? 2 : 1;
            const int n = poll(pfd, count, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
            if (n < 0 || pfd[0].revents != 0) readable_ = true;
            if (n > 0 && count == 2 && pfd[1].revents != 0) {
                // An alarm that cannot be read would end every wait at once: do without it.
                uint64_t rang = 0;
                if (read(wake_fd_, &rang, sizeof rang) != sizeof rang && errno != EAGAIN) wake_fd_ = -1;
                return std::optional<RawInput>{};
            }
        }
    }

    void wake_with(int fd) override { wake_fd_ = fd; }

    void set_pointer_poll(std::chrono::milliseconds every) override {
        if (every == poll_every_) return;
        // A quicker pace starts with a look now: a warp just after a recording began is its first move.
        if (every < poll_every_) next_poll_ = {};
        poll_every_ = every;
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

    // Events come before the replies sent after them: one already queued here came before the
    // last answer. It is kept for next().
    bool caught_up() override {
        if (pending_) return false;
        pending_ = xcb_poll_for_queued_event(c_);
        return pending_ == nullptr;
    }

private:
    xcb_atom_t atom(const char* name) {
        Freed r(reply_of(c_, xcb_intern_atom(c_, 0, uint16_t(std::string_view(name).size()), name),
                         xcb_intern_atom_reply));
        return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    void select_on(xcb_window_t w, uint32_t mask) {
        xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c_);
    }

    static RawInput front_event(int64_t front) {
        RawInput in;
        in.kind = RawKind::Front;
        in.front = front;
        return in;
    }

    std::optional<xcb_window_t> window_property(xcb_window_t w, xcb_atom_t prop) {
        Freed r(reply_of(c_, xcb_get_property(c_, 0, w, prop, XCB_ATOM_WINDOW, 0, 1), xcb_get_property_reply));
        if (!r || r->format != 32 || r->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(r.p) < 4)
            return std::nullopt;
        return *static_cast<const xcb_window_t*>(xcb_get_property_value(r.p));
    }

    // An EWMH window manager runs: its check window exists and names itself.
    bool wm_present() {
        auto named = window_property(root_, wm_check_atom_);
        if (!named || *named == XCB_NONE) return false;
        auto self = window_property(*named, wm_check_atom_);
        return self && *self == *named;
    }

    // The process behind a window, looking at its ancestors too: the focus or the active
    // window may be a client's inner window.
    std::optional<int32_t> pid_of(xcb_window_t w) {
        xcb_window_t at = w;
        for (int depth = 0; depth < kMaxAncestors && at != XCB_NONE && at != root_; ++depth) {
            Freed pid(reply_of(c_, xcb_get_property(c_, 0, at, pid_atom_, XCB_ATOM_CARDINAL, 0, 1),
                               xcb_get_property_reply));
            if (pid && pid->format == 32 && xcb_get_property_value_length(pid.p) >= 4)
                return int32_t(*static_cast<const uint32_t*>(xcb_get_property_value(pid.p)));
            Freed tree(reply_of(c_, xcb_query_tree(c_, at), xcb_query_tree_reply));
            if (!tree) break;
            at = tree->parent;
        }
        xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        Freed r(reply_of(c_, xcb_res_query_client_ids(c_, 1, &spec), xcb_res_query_client_ids_reply));
        return x11::pid_in(r.p);
    }

    // The top-level window (a child of the root) that holds `w`: focus moves inside it stay in
    // one application and make no event on it, moves out of it do.
    xcb_window_t top_level_of(xcb_window_t w) {
        xcb_window_t at = w;
        for (int depth = 0; depth < kMaxAncestors; ++depth) {
            Freed tree(reply_of(c_, xcb_query_tree(c_, at), xcb_query_tree_reply));
            if (!tree || tree->parent == root_ || tree->parent == XCB_NONE) break;
            at = tree->parent;
        }
        return at;
    }

    // Watches the top-level window that has the keyboard focus, so that the moment the focus
    // leaves it is known without asking.
    void watch_focus(xcb_window_t w) {
        if (w != XCB_NONE) w = top_level_of(w);
        if (w == focus_watched_) return;
        // A window that is gone answers with an error event, which the reader skips.
        if (focus_watched_ != XCB_NONE) select_on(focus_watched_, 0);
        focus_watched_ = w;
        if (w != XCB_NONE) select_on(w, XCB_EVENT_MASK_FOCUS_CHANGE);
    }

    // The frontmost application: the process of the window manager's active window, else of the
    // window with the keyboard focus. Right after the focus left the watched window the window
    // manager has not named the new active window yet: the focus answers, or nobody is in front
    // until the window manager speaks.
    int64_t resolve_front() {
        Freed focus(reply_of(c_, xcb_get_input_focus(c_), xcb_get_input_focus_reply));
        xcb_window_t f = focus ? focus->focus : XCB_NONE;
        bool real_window = f != XCB_NONE && f != XCB_INPUT_FOCUS_POINTER_ROOT && f != root_;
        watch_focus(real_window ? f : XCB_NONE);
        if (std::exchange(focus_just_left_, false) && wm_seen_) {
            if (real_window)
                if (auto pid = pid_of(f)) return *pid;
            resolve_at_ = std::chrono::steady_clock::now() + kActiveWindowLag;
            return kFrontMoving;
        }
        wm_seen_ = wm_present();
        if (wm_seen_) {
            if (auto active = window_property(root_, active_atom_); active && *active != XCB_NONE)
                if (auto pid = pid_of(*active)) return *pid;
        }
        if (real_window)
            if (auto pid = pid_of(f)) return *pid;
        return kFrontUnknown;
    }

    // Property and focus events: each says the front may have changed.
    std::optional<RawInput> focus_news(uint8_t type, const xcb_generic_event_t* ev) {
        auto now = std::chrono::steady_clock::now();
        if (type == XCB_PROPERTY_NOTIFY) {
            auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
            if (p->window != root_) return std::nullopt;
            if (p->atom != active_atom_ && p->atom != wm_check_atom_) {
                // The window manager's lists of windows and their stacking live on the root.
                RawInput in;
                in.kind = RawKind::Desktop;
                return in;
            }
            resolve_at_ = now;
            return front_event(kFrontUnknown);
        }
        auto* f = reinterpret_cast<const xcb_focus_in_event_t*>(ev);
        // Grabs do not move the focus; moves inside the window keep it in the same application.
        if (f->mode == XCB_NOTIFY_MODE_GRAB || f->mode == XCB_NOTIFY_MODE_UNGRAB) return std::nullopt;
        if (f->event != root_ &&
            (f->detail == XCB_NOTIFY_DETAIL_INFERIOR || f->detail == XCB_NOTIFY_DETAIL_POINTER))
            return std::nullopt;
        if (type == XCB_FOCUS_IN || f->event == root_) {
            resolve_at_ = now;
            return front_event(kFrontUnknown);
        }
        // The focus left: no application counts as in front until the new one is known, so no
        // key of a run reaches the window that now has the focus.
        focus_just_left_ = true;
        resolve_at_ = now;
        return front_event(kFrontMoving);
    }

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
        relative_devices_.clear();
        Freed q(reply_of(c_, xcb_input_xi_query_device(c_, XCB_INPUT_DEVICE_ALL), xcb_input_xi_query_device_reply));
        if (!q) return;
        for (auto it = xcb_input_xi_query_device_infos_iterator(q.p); it.rem; xcb_input_xi_device_info_next(&it)) {
            std::string_view name(xcb_input_xi_device_info_name(it.data), xcb_input_xi_device_info_name_length(it.data));
            known_devices_.insert(it.data->deviceid);
            if (name.find("XTEST") != std::string_view::npos) xtest_devices_.insert(it.data->deviceid);
            for (auto ci = xcb_input_xi_device_info_classes_iterator(it.data); ci.rem; xcb_input_device_class_next(&ci)) {
                if (ci.data->type != XCB_INPUT_DEVICE_CLASS_TYPE_VALUATOR) continue;
                auto* v = reinterpret_cast<const xcb_input_valuator_class_t*>(ci.data);
                if (v->number == 0 && v->mode == XCB_INPUT_VALUATOR_MODE_RELATIVE)
                    relative_devices_.insert(it.data->deviceid);
            }
        }
    }

    std::optional<RawInput> convert(const Freed<xcb_generic_event_t>& ev) {
        const uint8_t type = ev->response_type & 0x7f;
        if (type == XCB_PROPERTY_NOTIFY || type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT)
            return focus_news(type, ev.p);
        switch (type) {
            case XCB_CREATE_NOTIFY:
            case XCB_DESTROY_NOTIFY:
            case XCB_MAP_NOTIFY:
            case XCB_UNMAP_NOTIFY:
            case XCB_CONFIGURE_NOTIFY:
            case XCB_REPARENT_NOTIFY:
            case XCB_CIRCULATE_NOTIFY: {
                RawInput in;
                in.kind = RawKind::Desktop;
                return in;
            }
            default: break;
        }
        if (type != XCB_GE_GENERIC) return std::nullopt;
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
        if (in.kind == RawKind::Motion) device_movement(raw, in);
        last_x_ = in.x;
        last_y_ = in.y;
        return in;
    }

    // A relative device's valuators 0 and 1 carry its own movement, which goes on where the
    // pointer cannot: against a screen edge, or under a cursor that a game holds still.
    void device_movement(const xcb_input_raw_key_press_event_t* raw, RawInput& in) {
        if (!relative_devices_.contains(raw->sourceid)) return;
        auto* r = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(raw);
        const uint32_t* mask = xcb_input_raw_button_press_valuator_mask(r);
        const xcb_input_fp3232_t* values = xcb_input_raw_button_press_axisvalues_raw(r);
        const int count = xcb_input_raw_button_press_axisvalues_raw_length(r);
        std::optional<double> axis[2];
        int k = 0;
        for (int bit = 0; bit < 32 * int(r->valuators_len) && k < count; ++bit) {
            if (!((mask[bit / 32] >> (bit % 32)) & 1)) continue;
            if (bit < 2) axis[bit] = double(values[k].integral) + double(values[k].frac) / 4294967296.0;
            ++k;
        }
        if (!axis[0] && !axis[1]) return;
        // XTest's pointer says it moves relatively, yet an absolute fake motion carries the
        // place it went to: that is a move to a place, whose travel is the pointer's.
        if (in.from_xtest && axis[0] == in.x && axis[1] == in.y) return;
        in.dx = axis[0].value_or(0);
        in.dy = axis[1].value_or(0);
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
    uint8_t xi_opcode_;
    x11::InputKeymap keymap_;
    std::set<uint16_t> xtest_devices_;
    std::set<uint16_t> known_devices_;
    std::set<uint16_t> relative_devices_;
    xcb_atom_t active_atom_ = XCB_ATOM_NONE, wm_check_atom_ = XCB_ATOM_NONE, pid_atom_ = XCB_ATOM_NONE;
    xcb_window_t focus_watched_ = XCB_NONE;
    int wake_fd_ = -1;  // the watch's alarm
    bool wm_seen_ = false;  // a window manager ran at the last look
    bool focus_just_left_ = false;  // the focus left the watched window since the last look
    std::chrono::steady_clock::time_point resolve_at_ = kNever;  // when to look at the front again
    double last_x_ = 0, last_y_ = 0;
    std::chrono::steady_clock::time_point next_poll_{};
    std::chrono::milliseconds poll_every_ = kPointerPoll;
    xcb_generic_event_t* pending_ = nullptr;  // read early while polling the pointer
    bool readable_ = true;  // the socket may hold unread data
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

}  // namespace vornik
