#include "desktop/x11/x11_connection.h"

#include <cstring>

namespace vornik::x11 {

std::unique_ptr<Connection> Connection::open() {
    int screen_no = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_no);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_no && it.rem; ++i) xcb_screen_next(&it);
    if (!it.data) {
        xcb_disconnect(c);
        return nullptr;
    }
    return std::unique_ptr<Connection>(new Connection(c, it.data));
}

Connection::~Connection() { xcb_disconnect(c_); }

xcb_atom_t Connection::atom(const char* name) {
    {
        std::lock_guard g(atoms_lock_);
        if (auto it = atoms_.find(name); it != atoms_.end()) return it->second;
    }
    auto r = reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), xcb_intern_atom_reply);
    if (!r) return XCB_ATOM_NONE;
    std::lock_guard g(atoms_lock_);
    atoms_[name] = r->atom;
    return r->atom;
}

bool Connection::check(xcb_void_cookie_t cookie) const {
    xcb_generic_error_t* err = xcb_request_check(c_, cookie);
    std::free(err);
    return err == nullptr;
}

std::shared_ptr<Connection> SharedConnection::get() {
    std::lock_guard g(lock_);
    if (!conn_ || conn_->broken()) conn_ = Connection::open();
    return conn_;
}

xcb_get_property_cookie_t ask_cardinals(Connection& c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                                        uint32_t max_items) {
    return xcb_get_property(c.get(), 0, w, prop, type, 0, max_items);
}

std::optional<std::vector<uint32_t>> cardinals_of(Connection& c, xcb_get_property_cookie_t asked, xcb_atom_t type) {
    auto r = reply(c.get(), asked, xcb_get_property_reply);
    if (!r || r->format != 32 || r->type != type) return std::nullopt;
    auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
    return std::vector<uint32_t>(v, v + xcb_get_property_value_length(r.get()) / 4);
}

std::optional<std::vector<uint32_t>> get_cardinals(Connection& c, xcb_window_t w, xcb_atom_t prop,
                                                   xcb_atom_t type, uint32_t max_items) {
    return cardinals_of(c, ask_cardinals(c, w, prop, type, max_items), type);
}

std::optional<int32_t> window_pid(Connection& c, xcb_window_t w) {
    if (auto pid = get_cardinals(c, w, c.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1); pid && !pid->empty())
        return int32_t(pid->front());
    // Toolkits do not always set _NET_WM_PID; the server knows the owning client's process.
    xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    auto r = reply(c.get(), xcb_res_query_client_ids(c.get(), 1, &spec), xcb_res_query_client_ids_reply);
    return pid_in(r.get());
}

std::optional<int32_t> pid_in(const xcb_res_query_client_ids_reply_t* r) {
    if (!r) return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(r); it.rem; xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(it.data) >= 1)
            return int32_t(*xcb_res_client_id_value_value(it.data));
    }
    return std::nullopt;
}

}  // namespace vornik::x11
