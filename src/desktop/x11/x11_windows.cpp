// The window list, focus, activation and permissions on X11.
//
// With a window manager the list is EWMH's _NET_CLIENT_LIST_STACKING; without one it is the
// root's children. Every query for all windows is sent before the first reply is read, so a
// listing costs a few round trips whatever the number of windows.
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

#include "desktop/x11/x11_connection.h"
#include "desktop/x11/x11_platform.h"

namespace vornik::x11 {
namespace {

// The name buffer of the original window list holds 511 bytes and a terminator.
constexpr size_t kMaxOwnerName = 511;
// Enough for any sane window manager's nesting of a client's inner windows.
constexpr int kMaxAncestors = 16;

std::string class_name_of(const xcb_get_property_reply_t* r) {
    if (!r || r->format != 8) return {};
    auto* p = static_cast<const char*>(xcb_get_property_value(r));
    std::string_view all(p, size_t(xcb_get_property_value_length(r)));
    auto nul = all.find('\0');
    if (nul == std::string_view::npos) return {};
    std::string_view cls = all.substr(nul + 1);
    cls = cls.substr(0, cls.find('\0'));
    if (cls.size() > kMaxOwnerName) return {};
    return std::string(cls);
}

std::vector<xcb_atom_t> atoms_of(const xcb_get_property_reply_t* r) {
    if (!r || r->format != 32 || r->type != XCB_ATOM_ATOM) return {};
    auto* v = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
    return {v, v + xcb_get_property_value_length(r) / 4};
}

class X11Windows final : public PlatformWindows {
public:
    std::vector<WindowInfo> list_windows(bool on_screen_only) override;
    std::optional<int32_t> focused_app_pid() override;
    bool activate_window(int32_t window_id) override;
    Permissions permissions() override;
    bool can_post_events() override;
    ProcessFacts own_process() override;

private:
    SharedConnection shared_;
};

// Whether an EWMH window manager runs: its check window exists and names itself. The question is
// asked in two parts, so callers can send their own requests before reading the answer.
class WmQuestion {
public:
    explicit WmQuestion(Connection& c) : c_(c), check_(c.atom("_NET_SUPPORTING_WM_CHECK")) {
        on_root_ = ask_cardinals(c, c.root(), check_, XCB_ATOM_WINDOW, 1);
        known_ = c.wm_check_hint();
        if (known_ != XCB_NONE) on_known_ = ask_cardinals(c, known_, check_, XCB_ATOM_WINDOW, 1);
    }
    ~WmQuestion() {
        if (answered_) return;
        xcb_discard_reply(c_.get(), on_root_.sequence);
        if (known_ != XCB_NONE) xcb_discard_reply(c_.get(), on_known_.sequence);
    }
    WmQuestion(const WmQuestion&) = delete;
    WmQuestion& operator=(const WmQuestion&) = delete;

    bool answer() {
        answered_ = true;
        auto on_root = cardinals_of(c_, on_root_, XCB_ATOM_WINDOW);
        const xcb_window_t named = on_root && !on_root->empty() ? on_root->front() : XCB_NONE;
        std::optional<std::vector<uint32_t>> on_child;
        if (known_ != XCB_NONE && named == known_) {
            on_child = cardinals_of(c_, on_known_, XCB_ATOM_WINDOW);
        } else {
            if (known_ != XCB_NONE) xcb_discard_reply(c_.get(), on_known_.sequence);
            if (named == XCB_NONE) return false;
            on_child = get_cardinals(c_, named, check_, XCB_ATOM_WINDOW, 1);  // a new window manager
        }
        const bool present = on_child && !on_child->empty() && on_child->front() == named;
        c_.set_wm_check_hint(present ? named : XCB_NONE);
        return present;
    }

private:
    Connection& c_;
    xcb_atom_t check_;
    xcb_get_property_cookie_t on_root_{};
    xcb_window_t known_ = XCB_NONE;
    xcb_get_property_cookie_t on_known_{};
    bool answered_ = false;
};

bool wm_present(Connection& c) { return WmQuestion(c).answer(); }

// Top-level windows front to back.
std::vector<xcb_window_t> top_level_windows(Connection& c) {
    WmQuestion wm(c);
    const xcb_get_property_cookie_t stacking =
        ask_cardinals(c, c.root(), c.atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    if (wm.answer()) {
        if (auto stack = cardinals_of(c, stacking, XCB_ATOM_WINDOW)) {
            std::reverse(stack->begin(), stack->end());  // EWMH lists bottom to top
            return {stack->begin(), stack->end()};
        }
    } else {
        xcb_discard_reply(c.get(), stacking.sequence);
    }
    auto tree = reply(c.get(), xcb_query_tree(c.get(), c.root()), xcb_query_tree_reply);
    if (!tree) return {};
    auto* kids = xcb_query_tree_children(tree.get());
    std::vector<xcb_window_t> out(kids, kids + xcb_query_tree_children_length(tree.get()));
    std::reverse(out.begin(), out.end());  // the server lists bottom to top
    return out;
}

std::vector<WindowInfo> X11Windows::list_windows(bool on_screen_only) {
    auto conn = shared_.get();
    if (!conn) return {};
    Connection& x = *conn;
    xcb_connection_t* c = x.get();
    std::vector<xcb_window_t> windows = top_level_windows(x);
    xcb_atom_t pid_atom = x.atom("_NET_WM_PID"), state_atom = x.atom("_NET_WM_STATE");
    xcb_atom_t type_atom = x.atom("_NET_WM_WINDOW_TYPE"), hidden = x.atom("_NET_WM_STATE_HIDDEN");
    xcb_atom_t normal = x.atom("_NET_WM_WINDOW_TYPE_NORMAL"), dialog = x.atom("_NET_WM_WINDOW_TYPE_DIALOG");

    struct Cookies {
        xcb_get_window_attributes_cookie_t attrs;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
        xcb_get_property_cookie_t wm_class, pid, state, type;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(windows.size());
    for (xcb_window_t w : windows) {
        cookies.push_back({xcb_get_window_attributes(c, w), xcb_get_geometry(c, w),
                           xcb_translate_coordinates(c, w, x.root(), 0, 0),
                           xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 1024),
                           xcb_get_property(c, 0, w, pid_atom, XCB_ATOM_CARDINAL, 0, 1),
                           xcb_get_property(c, 0, w, state_atom, XCB_ATOM_ATOM, 0, 64),
                           xcb_get_property(c, 0, w, type_atom, XCB_ATOM_ATOM, 0, 64)});
    }

    struct Row {
        WindowInfo info;
        bool have_pid = false;
        bool keep = false;
    };
    std::vector<Row> rows(windows.size());
    for (size_t i = 0; i < windows.size(); ++i) {
        const Cookies& k = cookies[i];
        auto attrs = reply(c, k.attrs, xcb_get_window_attributes_reply);
        auto geo = reply(c, k.geometry, xcb_get_geometry_reply);
        auto origin = reply(c, k.origin, xcb_translate_coordinates_reply);
        auto wm_class = reply(c, k.wm_class, xcb_get_property_reply);
        auto pid = reply(c, k.pid, xcb_get_property_reply);
        auto state = reply(c, k.state, xcb_get_property_reply);
        auto type = reply(c, k.type, xcb_get_property_reply);
        if (!attrs || !geo || !origin) continue;  // gone while we asked
        if (attrs->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;
        auto states = atoms_of(state.get());
        bool minimised = std::find(states.begin(), states.end(), hidden) != states.end();
        bool on_screen = attrs->map_state == XCB_MAP_STATE_VIEWABLE && !minimised;
        if (on_screen_only && !on_screen) continue;
        auto types = atoms_of(type.get());
        bool ordinary = !attrs->override_redirect &&
                        (types.empty() || types.front() == normal || types.front() == dialog);
        Row& row = rows[i];
        row.keep = true;
        row.info.owner_name = class_name_of(wm_class.get());
        row.info.bounds = {double(origin->dst_x), double(origin->dst_y), double(geo->width), double(geo->height)};
        row.info.window_id = int32_t(windows[i]);
        row.info.layer = ordinary ? 0 : 1;
        if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4) {
            row.info.pid = int32_t(*static_cast<const uint32_t*>(xcb_get_property_value(pid.get())));
            row.have_pid = true;
        }
    }

    // Windows without _NET_WM_PID: ask X-Resource for the owning client's process, all at once.
    std::vector<std::pair<size_t, xcb_res_query_client_ids_cookie_t>> res;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].keep || rows[i].have_pid) continue;
        xcb_res_client_id_spec_t spec{windows[i], XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        res.emplace_back(i, xcb_res_query_client_ids(c, 1, &spec));
    }
    for (auto& [i, cookie] : res) {
        if (auto pid = pid_in(reply(c, cookie, xcb_res_query_client_ids_reply).get())) {
            rows[i].info.pid = *pid;
            rows[i].have_pid = true;
        }
    }

    std::vector<WindowInfo> out;
    for (Row& row : rows)
        if (row.keep && row.have_pid) out.push_back(std::move(row.info));
    return out;
}

// The process behind a window, looking at its ancestors too: a focus or active-window
// property may name a client's inner window.
std::optional<int32_t> pid_of_window_or_ancestors(Connection& x, xcb_window_t w) {
    xcb_atom_t pid_atom = x.atom("_NET_WM_PID");
    xcb_window_t at = w;
    for (int depth = 0; depth < kMaxAncestors && at != XCB_NONE && at != x.root(); ++depth) {
        if (auto pid = get_cardinals(x, at, pid_atom, XCB_ATOM_CARDINAL, 1); pid && !pid->empty())
            return int32_t(pid->front());
        auto tree = reply(x.get(), xcb_query_tree(x.get(), at), xcb_query_tree_reply);
        if (!tree) break;
        at = tree->parent;
    }
    return window_pid(x, w);
}

std::optional<int32_t> X11Windows::focused_app_pid() {
    auto conn = shared_.get();
    if (!conn) return std::nullopt;
    Connection& x = *conn;
    WmQuestion wm(x);
    const xcb_get_property_cookie_t active_asked =
        ask_cardinals(x, x.root(), x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 1);
    const xcb_get_input_focus_cookie_t focus_asked = xcb_get_input_focus(x.get());
    if (wm.answer()) {
        auto active = cardinals_of(x, active_asked, XCB_ATOM_WINDOW);
        if (active && !active->empty() && active->front() != XCB_NONE) {
            if (auto pid = pid_of_window_or_ancestors(x, active->front())) {
                xcb_discard_reply(x.get(), focus_asked.sequence);
                return pid;
            }
        }
    } else {
        xcb_discard_reply(x.get(), active_asked.sequence);
    }
    auto focus = reply(x.get(), focus_asked, xcb_get_input_focus_reply);
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
        focus->focus == x.root())
        return std::nullopt;
    return pid_of_window_or_ancestors(x, focus->focus);
}

bool X11Windows::activate_window(int32_t window_id) {
    auto conn = shared_.get();
    if (!conn) return false;
    Connection& x = *conn;
    xcb_connection_t* c = x.get();
    auto w = xcb_window_t(window_id);
    if (wm_present(x)) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = x.atom("_NET_ACTIVE_WINDOW");
        e.data.data32[0] = 2;  // from a pager: window managers obey it without focus-stealing checks
        e.data.data32[1] = XCB_CURRENT_TIME;
        return x.check(xcb_send_event_checked(c, 0, x.root(),
                                              XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                                                  XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                              reinterpret_cast<const char*>(&e)));
    }
    // No window manager: nobody else will map, raise or focus it.
    const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    return x.check(xcb_map_window_checked(c, w)) &&
           x.check(xcb_configure_window_checked(c, w, XCB_CONFIG_WINDOW_STACK_MODE, above)) &&
           x.check(xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME));
}

bool xtest_present(Connection& x) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(x.get(), &xcb_test_id);
    return ext && ext->present;
}

Permissions X11Windows::permissions() {
    auto conn = shared_.get();
    if (!conn) return {};
    Connection& x = *conn;
    xcb_connection_t* c = x.get();
    Permissions p;
    p.accessibility = xtest_present(x);
    const xcb_query_extension_reply_t* xi = xcb_get_extension_data(c, &xcb_input_id);
    if (xi && xi->present) {
        // Raw events on the root, which the input watch needs, came with XInput 2.1.
        auto v = reply(c, xcb_input_xi_query_version(c, 2, 2), xcb_input_xi_query_version_reply);
        p.input_monitoring = v && (v->major_version > 2 || (v->major_version == 2 && v->minor_version >= 1));
    }
    auto image = reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), 0, 0, 1, 1, UINT32_MAX),
                       xcb_get_image_reply);
    p.screen_recording = image != nullptr;
    return p;
}

bool X11Windows::can_post_events() {
    auto conn = shared_.get();
    return conn && xtest_present(*conn);
}

ProcessFacts X11Windows::own_process() {
    ProcessFacts f;
    f.pid = int32_t(getpid());
    f.responsible_pid = int32_t(getppid());
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    if (n > 0 && size_t(n) < sizeof buf) f.exe.assign(buf, size_t(n));
    return f;
}

}  // namespace

PlatformWindows& x11_windows() {
    // Never destroyed: detached threads may still use it while the process exits.
    static X11Windows& instance = *new X11Windows;
    return instance;
}

}  // namespace vornik::x11
