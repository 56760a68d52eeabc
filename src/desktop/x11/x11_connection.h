// One XCB connection with the small helpers every X11 backend needs. Errors are taken per
// request (reply or checked request), so no X error can ever end the process.
#pragma once

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vornik::x11 {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Waits for a request's reply; an error reply is dropped and gives nullptr.
//   auto geo = reply(c, xcb_get_geometry(c, w), xcb_get_geometry_reply);
template <class R, class Cookie>
Reply<R> reply(xcb_connection_t* c, Cookie cookie, R* (*fn)(xcb_connection_t*, Cookie, xcb_generic_error_t**)) {
    xcb_generic_error_t* err = nullptr;
    R* r = fn(c, cookie, &err);
    std::free(err);
    return Reply<R>(r);
}

class Connection {
public:
    // Opens the display named by DISPLAY; nullptr when there is none.
    static std::unique_ptr<Connection> open();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* get() const { return c_; }
    xcb_window_t root() const { return screen_->root; }
    const xcb_screen_t* screen() const { return screen_; }
    bool broken() const { return xcb_connection_has_error(c_) != 0; }

    // Interned once per connection; 0 when the server refuses.
    xcb_atom_t atom(const char* name);
    // Sends a checked request's cookie to the server and says whether it succeeded.
    bool check(xcb_void_cookie_t cookie) const;

    // The window manager's check window seen last: asked about together with the root, so that
    // telling whether a window manager runs costs no round trip of its own.
    xcb_window_t wm_check_hint() const { return wm_check_hint_.load(std::memory_order_relaxed); }
    void set_wm_check_hint(xcb_window_t w) { wm_check_hint_.store(w, std::memory_order_relaxed); }

private:
    Connection(xcb_connection_t* c, xcb_screen_t* s) : c_(c), screen_(s) {}
    xcb_connection_t* c_;
    xcb_screen_t* screen_;
    std::mutex atoms_lock_;
    std::unordered_map<std::string, xcb_atom_t> atoms_;
    std::atomic<xcb_window_t> wm_check_hint_{XCB_NONE};
};

// A process-wide connection that is opened on first use and opened again after it broke
// (the X server restarted). Callers keep the shared pointer for the length of one call.
class SharedConnection {
public:
    std::shared_ptr<Connection> get();

private:
    std::mutex lock_;
    std::shared_ptr<Connection> conn_;
};

// Window property helpers; nullopt when the window or the property is missing. The request and
// its answer can be taken apart, so several questions share one round trip.
xcb_get_property_cookie_t ask_cardinals(Connection& c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                                        uint32_t max_items = 4096);
std::optional<std::vector<uint32_t>> cardinals_of(Connection& c, xcb_get_property_cookie_t asked, xcb_atom_t type);
std::optional<std::vector<uint32_t>> get_cardinals(Connection& c, xcb_window_t w, xcb_atom_t prop,
                                                   xcb_atom_t type, uint32_t max_items = 4096);

// The local process id in an X-Resource client-id answer.
std::optional<int32_t> pid_in(const xcb_res_query_client_ids_reply_t* r);

// The process that owns the window, from _NET_WM_PID, else from X-Resource.
std::optional<int32_t> window_pid(Connection& c, xcb_window_t w);

}  // namespace vornik::x11
