// Window capture on X11.
//
// Composite first: the window is redirected (automatically, so the server still paints the
// screen) and its off-screen pixmap is read, which holds the parts other windows cover. Plain
// GetImage of the window is the fallback. Everything runs on a connection of its own with an
// error check per request, so an unmapped or vanished window is a failure value. Pixels come
// through a shared-memory segment when the server offers MIT-SHM (a local display), which
// spares copying the whole window through the socket.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/shm.h>
#include <xcb/sync.h>
#include <xcb/xcbext.h>

#include <bit>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "desktop/image_ops.h"
#include "desktop/x11/x11_connection.h"
#include "desktop/x11/x11_platform.h"

namespace vornik::x11 {
namespace {

// Redirecting a mapped window makes the server hand its client a fresh expose; the first read
// waits this long so that the client has painted into the new pixmap.
constexpr auto kFirstRedirectSettle = std::chrono::milliseconds(100);

struct PixelLayout {
    int red_shift = 16, green_shift = 8, blue_shift = 0;
    bool msb_first = false;
};

// How the server packs the window's pixels; nothing for layouts other than 8 bits a channel
// in 32-bit pixels, which every true-colour X server of these machines uses.
std::optional<PixelLayout> layout_for(const Connection& x, uint8_t depth, xcb_visualid_t visual) {
    const xcb_setup_t* setup = xcb_get_setup(x.get());
    bool bpp32 = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth) bpp32 = it.data->bits_per_pixel == 32;
    if (!bpp32) return std::nullopt;
    const xcb_visualtype_t* vt = nullptr;
    for (auto d = xcb_screen_allowed_depths_iterator(x.screen()); d.rem && !vt; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == visual) vt = v.data;
    if (!vt) return std::nullopt;
    auto shift_of = [](uint32_t mask) -> std::optional<int> {
        for (int s : {0, 8, 16, 24})
            if (mask == 0xffu << s) return s;
        return std::nullopt;
    };
    auto r = shift_of(vt->red_mask), g = shift_of(vt->green_mask), b = shift_of(vt->blue_mask);
    if (!r || !g || !b) return std::nullopt;
    return PixelLayout{*r, *g, *b, setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST};
}

// One pixel as the server packs it (four bytes at `p`) into red, green and blue at `rgb`.
inline void decode_pixel(const uint8_t* p, const PixelLayout& l, uint8_t* rgb) {
    uint32_t v = l.msb_first ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                             : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    rgb[0] = uint8_t(v >> l.red_shift);
    rgb[1] = uint8_t(v >> l.green_shift);
    rgb[2] = uint8_t(v >> l.blue_shift);
}

Image to_rgba(const uint8_t* data, size_t length, uint32_t width, uint32_t height, const PixelLayout& l) {
    Image out(width, height);
    size_t pixels = std::min(size_t(width) * height, length / 4);
    if (std::endian::native == std::endian::little && !l.msb_first && l.red_shift == 16 && l.green_shift == 8 &&
        l.blue_shift == 0) {
        // The usual layout (bytes B, G, R, X): swap the outer bytes of each little-endian word,
        // four pixels at a time (a whole window is half a million pixels, read many times a second).
        using Words = uint32_t __attribute__((vector_size(16)));
        uint8_t* o = out.rgba.data();
        size_t i = 0;
        for (; i + 4 <= pixels; i += 4) {
            Words v;
            std::memcpy(&v, data + i * 4, sizeof v);
            v = (v & 0x0000ff00u) | (v >> 16 & 0xffu) | (v & 0xffu) << 16 | 0xff000000u;
            std::memcpy(o + i * 4, &v, sizeof v);
        }
        for (; i < pixels; ++i) {
            uint32_t v;
            std::memcpy(&v, data + i * 4, 4);
            v = (v & 0x0000ff00u) | (v >> 16 & 0xffu) | (v & 0xffu) << 16 | 0xff000000u;
            std::memcpy(o + i * 4, &v, 4);
        }
        return out;
    }
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* o = out.rgba.data() + i * 4;
        decode_pixel(data + i * 4, l, o);
        o[3] = 255;  // windows are opaque on screen whatever their alpha channel holds
    }
    return out;
}

// One shared-memory segment per thread, attached to the capture connection and kept for the
// next capture; it grows when a larger window comes.
class ShmSegment {
public:
    ShmSegment() = default;
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;
    ~ShmSegment() { release(); }

    // A segment of at least `bytes` attached on `conn`; nullptr when shared memory cannot be used.
    const uint8_t* attach(const std::shared_ptr<Connection>& conn, size_t bytes) {
        if (conn_ != conn) {
            release();
            conn_ = conn;
            const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn->get(), &xcb_shm_id);
            unavailable_ = !ext || !ext->present;
        }
        if (unavailable_) return nullptr;
        if (addr_ && size_ >= bytes) return addr_;
        release_segment();
        int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) {
            unavailable_ = true;
            return nullptr;
        }
        void* addr = shmat(id, nullptr, 0);
        seg_ = xcb_generate_id(conn->get());
        bool attached = addr != reinterpret_cast<void*>(-1) &&
                        conn->check(xcb_shm_attach_checked(conn->get(), seg_, uint32_t(id), 0));
        // Marked for removal at once: it goes away with the last attachment, even after a crash.
        shmctl(id, IPC_RMID, nullptr);
        if (!attached) {
            if (addr != reinterpret_cast<void*>(-1)) shmdt(addr);
            seg_ = 0;
            unavailable_ = true;  // a remote display: the socket it is
            return nullptr;
        }
        addr_ = static_cast<uint8_t*>(addr);
        size_ = bytes;
        return addr_;
    }
    xcb_shm_seg_t id() const { return seg_; }
    // Lets go of the memory without telling the server, whose side goes with the connection
    // that is about to close: telling it could wait behind a request the server holds.
    void abandon() {
        if (addr_) shmdt(addr_);
        addr_ = nullptr;
        size_ = 0;
        seg_ = 0;
        conn_.reset();
    }

private:
    void release_segment() {
        if (!addr_) return;
        if (conn_ && !conn_->broken()) conn_->check(xcb_shm_detach_checked(conn_->get(), seg_));
        shmdt(addr_);
        addr_ = nullptr;
        size_ = 0;
        seg_ = 0;
    }
    void release() {
        release_segment();
        conn_.reset();
        unavailable_ = false;
    }

    std::shared_ptr<Connection> conn_;
    xcb_shm_seg_t seg_ = 0;
    uint8_t* addr_ = nullptr;
    size_t size_ = 0;
    bool unavailable_ = false;
};

// A request for the pixels of a rectangle of a window or pixmap, sent and not yet answered.
struct PixelRequest {
    unsigned int sequence = 0;
    bool shared = false;  // the pixels come in the thread's shared-memory segment
    const uint8_t* data = nullptr;
    size_t bytes = 0;
};

// One shared-memory segment per thread, kept for the next capture.
ShmSegment& thread_segment() {
    thread_local ShmSegment segment;
    return segment;
}

PixelRequest ask_pixels(const std::shared_ptr<Connection>& conn, xcb_drawable_t d, int16_t left, int16_t top,
                        uint16_t width, uint16_t height) {
    xcb_connection_t* c = conn->get();
    size_t bytes = size_t(width) * height * 4;
    ShmSegment& segment = thread_segment();
    if (const uint8_t* shared = segment.attach(conn, bytes)) {
        auto cookie = xcb_shm_get_image(c, d, left, top, width, height, UINT32_MAX, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                        segment.id(), 0);
        return {cookie.sequence, true, shared, bytes};
    }
    auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, d, left, top, width, height, UINT32_MAX);
    return {cookie.sequence, false, nullptr, bytes};
}

// The answer to `asked`, as the server packs the pixels, handed to `use(data, length)` while
// they are at hand; nothing when the server refused.
template <class Use>
auto take_pixels(xcb_connection_t* c, const PixelRequest& asked, Use&& use)
    -> std::optional<decltype(use(nullptr, size_t{}))> {
    if (asked.shared) {
        auto r = reply(c, xcb_shm_get_image_cookie_t{asked.sequence}, xcb_shm_get_image_reply);
        if (!r) return std::nullopt;
        return use(asked.data, std::min<size_t>(r->size, asked.bytes));
    }
    auto r = reply(c, xcb_get_image_cookie_t{asked.sequence}, xcb_get_image_reply);
    if (!r) return std::nullopt;
    return use(xcb_get_image_data(r.get()), size_t(xcb_get_image_data_length(r.get())));
}

template <class Use>
auto read_drawable(const std::shared_ptr<Connection>& conn, xcb_drawable_t d, int16_t left, int16_t top,
                   uint16_t width, uint16_t height, Use&& use) {
    return take_pixels(conn->get(), ask_pixels(conn, d, left, top, width, height), use);
}

// The fingerprint of W x H pixels as the server packs them, without making a picture of them:
// the same numbers as the fingerprint of the picture to_rgba makes (pixels past `length` black).
uint64_t raw_fingerprint(const uint8_t* data, size_t length, uint32_t width, uint32_t height, const PixelLayout& l) {
    const size_t pixels = std::min(size_t(width) * height, length / 4);
    return frame_fingerprint_of(width, height, [&](uint32_t x, uint32_t y, uint8_t* rgba) {
        size_t i = size_t(y) * width + x;
        if (i >= pixels) {
            rgba[0] = rgba[1] = rgba[2] = 0;
            return;
        }
        decode_pixel(data + i * 4, l, rgba);
    });
}

// What a capture found out about the window before its pixels came.
struct Shape {
    PixelRect part;  // the pixels read, inside the window
    uint32_t window_width = 0, window_height = 0;
    PixelLayout layout;
};

// What this thread's last capture found out about its window.
struct LastShape {
    const Connection* conn = nullptr;
    xcb_window_t window = XCB_NONE;
    uint16_t width = 0, height = 0, border = 0;
    uint8_t depth = 0;
    xcb_visualid_t visual = 0;
    bool operator==(const LastShape&) const = default;
};

LastShape& last_shape() {
    thread_local LastShape last;
    return last;
}

// The ahead capture runs on a connection of its own: the SYNC extension's Await holds every later
// request of its client until the server's clock reaches the time asked for, and the requests of
// other threads must not wait behind it.
class X11CaptureAhead final : public CaptureAhead {
public:
    // Nothing without a display, or without the extensions it needs there.
    static std::unique_ptr<CaptureAhead> open();
    ~X11CaptureAhead() override { segment_.abandon(); }

    bool ask(int32_t window_id, std::span<const PixelRect> parts, bool with_pointer, Duration in) override;
    int fd() const override { return xcb_get_file_descriptor(conn_->get()); }
    std::optional<Result<AheadAnswer>> answer() override;
    void drop() override {
        if (asked_) asked_->dropped = true;
    }

private:
    X11CaptureAhead(std::shared_ptr<Connection> conn, xcb_sync_counter_t servertime, int64_t offset_us)
        : conn_(std::move(conn)), servertime_(servertime), offset_us_(offset_us) {}

    struct Asked {
        xcb_window_t window = XCB_NONE;
        LastShape shape;
        PixelLayout layout;
        xcb_void_cookie_t named{};
        xcb_get_window_attributes_cookie_t attrs{};
        xcb_get_geometry_cookie_t geo{};
        std::optional<xcb_query_pointer_cookie_t> pointer;
        std::vector<PixelRequest> pixels;
        std::vector<PixelRect> parts;
        unsigned int last = 0;  // the request whose answer comes after all the others
        bool dropped = false;
    };
    // Whether the server answered the last ask (or none is out); reads what came.
    bool through();
    // Throws away the answers of an ask that is through.
    void discard(const Asked& a);

    std::shared_ptr<Connection> conn_;
    xcb_sync_counter_t servertime_;
    int64_t offset_us_;  // the server's clock minus ours
    ShmSegment segment_;
    std::optional<Asked> asked_;
    struct KnownLayout {
        uint8_t depth;
        xcb_visualid_t visual;
        PixelLayout layout;
    };
    std::optional<KnownLayout> layout_;
};

int64_t steady_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::unique_ptr<CaptureAhead> X11CaptureAhead::open() {
    std::shared_ptr<Connection> conn = Connection::open();
    if (!conn) return nullptr;
    xcb_connection_t* c = conn->get();
    const xcb_query_extension_reply_t* sync = xcb_get_extension_data(c, &xcb_sync_id);
    const xcb_query_extension_reply_t* composite = xcb_get_extension_data(c, &xcb_composite_id);
    if (!sync || !sync->present || !composite || !composite->present) return nullptr;
    auto version = reply(c, xcb_sync_initialize(c, 3, 1), xcb_sync_initialize_reply);
    auto composite_version =
        reply(c, xcb_composite_query_version(c, 0, 4), xcb_composite_query_version_reply);
    if (!version || !composite_version ||
        (composite_version->major_version == 0 && composite_version->minor_version < 2))
        return nullptr;
    auto counters = reply(c, xcb_sync_list_system_counters(c), xcb_sync_list_system_counters_reply);
    if (!counters) return nullptr;
    xcb_sync_counter_t servertime = XCB_NONE;
    for (auto it = xcb_sync_list_system_counters_counters_iterator(counters.get()); it.rem;
         xcb_sync_systemcounter_next(&it)) {
        // The names follow their records unpadded, so the iterator's idea of where a name starts
        // can be off by a byte or two: the middle of the name is what is matched.
        std::string_view name(xcb_sync_systemcounter_name(it.data),
                              size_t(xcb_sync_systemcounter_name_length(it.data)));
        if (name.find("RVERTIM") != std::string_view::npos) servertime = it.data->counter;
    }
    if (servertime == XCB_NONE) return nullptr;
    // The server counts milliseconds of its own clock. A local server's clock is ours; one that
    // differs by more than the measuring's error is followed at the measured offset.
    const int64_t before = steady_us();
    auto value = reply(c, xcb_sync_query_counter(c, servertime), xcb_sync_query_counter_reply);
    const int64_t after = steady_us();
    if (!value) return nullptr;
    const int64_t server_ms = int64_t(uint64_t(uint32_t(value->counter_value.hi)) << 32 | value->counter_value.lo);
    int64_t offset_us = server_ms * 1000 + 500 - (before + after) / 2;
    if (std::abs(offset_us) <= 2000 + (after - before)) offset_us = 0;
    return std::unique_ptr<CaptureAhead>(new X11CaptureAhead(std::move(conn), servertime, offset_us));
}

bool X11CaptureAhead::through() {
    if (!asked_) return true;
    xcb_connection_t* c = conn_->get();
    void* got = nullptr;
    xcb_generic_error_t* err = nullptr;
    // Reads the socket when nothing is waiting in the queue; a broken connection answers at once.
    const bool here = xcb_poll_for_reply(c, asked_->last, &got, &err) != 0;
    std::free(got);
    std::free(err);
    // The requests without an answer that failed (the pixmap freed when naming it had failed).
    while (xcb_generic_event_t* ev = xcb_poll_for_queued_event(c)) std::free(ev);
    return here;
}

void X11CaptureAhead::discard(const Asked& a) {
    xcb_connection_t* c = conn_->get();
    std::free(xcb_request_check(c, a.named));
    xcb_discard_reply(c, a.attrs.sequence);
    xcb_discard_reply(c, a.geo.sequence);
    if (a.pointer) xcb_discard_reply(c, a.pointer->sequence);
    for (const PixelRequest& p : a.pixels) xcb_discard_reply(c, p.sequence);
}

bool X11CaptureAhead::ask(int32_t window_id, std::span<const PixelRect> parts, bool with_pointer, Duration in) {
    if (conn_->broken() || parts.empty()) return false;
    if (asked_) {
        if (!asked_->dropped || !through()) return false;
        discard(*asked_);
        asked_.reset();
    }
    const auto w = xcb_window_t(window_id);
    const LastShape& last = last_shape();
    if (last.window != w || last.width == 0 || last.height == 0) return false;
    Connection& x = *conn_;
    xcb_connection_t* c = x.get();
    // Looked up again only when the window's depth or visual is another: this runs every look.
    if (!layout_ || layout_->depth != last.depth || layout_->visual != last.visual) {
        auto found = layout_for(x, last.depth, last.visual);
        if (!found) return false;
        layout_ = KnownLayout{last.depth, last.visual, *found};
    }
    size_t total = 0;
    for (const PixelRect& p : parts) {
        if (p.left < 0 || p.top < 0 || p.width <= 0 || p.height <= 0 || p.left + p.width > last.width ||
            p.top + p.height > last.height)
            return false;
        total += size_t(p.width) * size_t(p.height) * 4;
    }
    // Attached before the Await goes out: the attaching waits for the server's word.
    const uint8_t* shared = segment_.attach(conn_, total);

    Asked a;
    a.window = w;
    a.shape = last;
    a.layout = layout_->layout;
    a.parts.assign(parts.begin(), parts.end());
    const int64_t due_us = steady_us() + int64_t(std::min<Duration>(in, from_s(60))) + offset_us_;
    const int64_t due_ms = (due_us + 999) / 1000;
    xcb_sync_waitcondition_t when{};
    when.trigger.counter = servertime_;
    when.trigger.wait_type = XCB_SYNC_VALUETYPE_ABSOLUTE;
    when.trigger.wait_value.hi = int32_t(due_ms >> 32);
    when.trigger.wait_value.lo = uint32_t(due_ms);
    when.trigger.test_type = XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON;
    xcb_sync_await(c, 1, &when);
    // What follows is read when the time has come: the window's pixmap as it is then.
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    a.named = xcb_composite_name_window_pixmap_checked(c, w, pixmap);
    a.attrs = xcb_get_window_attributes(c, w);
    a.geo = xcb_get_geometry(c, w);
    if (with_pointer) a.pointer = xcb_query_pointer(c, x.root());
    size_t offset = 0;
    for (const PixelRect& p : parts) {
        const auto left = int16_t(last.border + p.left), top = int16_t(last.border + p.top);
        const auto width = uint16_t(p.width), height = uint16_t(p.height);
        const size_t bytes = size_t(width) * height * 4;
        if (shared) {
            auto cookie = xcb_shm_get_image(c, pixmap, left, top, width, height, UINT32_MAX,
                                            XCB_IMAGE_FORMAT_Z_PIXMAP, segment_.id(), uint32_t(offset));
            a.pixels.push_back({cookie.sequence, true, shared + offset, bytes});
        } else {
            auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, left, top, width, height, UINT32_MAX);
            a.pixels.push_back({cookie.sequence, false, nullptr, bytes});
        }
        offset += bytes;
    }
    xcb_free_pixmap(c, pixmap);
    a.last = xcb_get_input_focus(c).sequence;
    xcb_flush(c);
    asked_ = std::move(a);
    return true;
}

std::optional<Result<AheadAnswer>> X11CaptureAhead::answer() {
    if (!asked_ || asked_->dropped || !through()) return std::nullopt;
    const Asked a = std::move(*asked_);
    asked_.reset();
    xcb_connection_t* c = conn_->get();
    struct Rest {
        X11CaptureAhead& self;
        const Asked& a;
        size_t taken = 0;
        ~Rest() {
            for (size_t i = taken; i < a.pixels.size(); ++i) xcb_discard_reply(self.conn_->get(), a.pixels[i].sequence);
        }
    } rest{*this, a};
    const bool named = conn_->check(a.named);
    auto attrs = reply(c, a.attrs, xcb_get_window_attributes_reply);
    auto geo = reply(c, a.geo, xcb_get_geometry_reply);
    AheadAnswer out;
    if (a.pointer) {
        if (auto p = reply(c, *a.pointer, xcb_query_pointer_reply); p && p->same_screen)
            out.pointer = Point{double(p->root_x), double(p->root_y)};
    }
    if (!attrs || !geo || attrs->map_state != XCB_MAP_STATE_VIEWABLE) return std::unexpected(kWindowNotOnScreen);
    const LastShape now{a.shape.conn, a.window, geo->width, geo->height, geo->border_width, geo->depth, attrs->visual};
    // Another size or border puts the parts elsewhere in the window: they are read anew.
    if (!named || !(now == a.shape)) return std::unexpected(kCaptureFailed);
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const PixelRect& part = a.parts[i];
        rest.taken = i + 1;
        auto box = take_pixels(c, a.pixels[i], [&](const uint8_t* data, size_t length) {
            return BoxPixels{to_rgba(data, length, uint32_t(part.width), uint32_t(part.height), a.layout), part,
                             now.width, now.height, {}};
        });
        if (!box) return std::unexpected(kCaptureFailed);
        out.boxes.push_back(std::move(*box));
    }
    return out;
}

class X11Capture final : public PlatformCapture {
public:
    Result<Image> capture_window(int32_t window_id) override;
    Result<BoxPixels> capture_box(int32_t window_id, const Rect& box, bool with_pointer) override;
    Result<uint64_t> window_fingerprint(int32_t window_id) override;
    std::unique_ptr<CaptureAhead> capture_ahead() override { return X11CaptureAhead::open(); }

private:
    // The pixels of the window inside `box`, or of all of it, handed to
    // `use(data, length, shape)` as the server packs them.
    // With `pointer`, where the pointer is goes there, asked in the same round trip.
    template <class Use>
    auto capture(int32_t window_id, const Rect* box, Use&& use, std::optional<Point>* pointer = nullptr)
        -> Result<decltype(use(nullptr, size_t{}, std::declval<const Shape&>()))>;
    // Redirects the window unless this connection already has; true when it did now.
    bool redirect_once(Connection& x, xcb_window_t w);

    SharedConnection shared_;
    std::mutex lock_;
    const Connection* redirected_on_ = nullptr;
    // Windows this connection redirected. Window ids come back for new windows once their
    // client has gone, so each one is watched for its DestroyNotify and forgotten then.
    std::set<xcb_window_t> redirected_;
};

bool composite_present(Connection& x) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(x.get(), &xcb_composite_id);
    if (!ext || !ext->present) return false;
    // The version must be asked once before any other request of the extension.
    static thread_local const Connection* asked = nullptr;
    if (asked != &x) {
        auto v = reply(x.get(), xcb_composite_query_version(x.get(), 0, 4), xcb_composite_query_version_reply);
        if (!v || (v->major_version == 0 && v->minor_version < 2)) return false;
        asked = &x;
    }
    return true;
}

bool X11Capture::redirect_once(Connection& x, xcb_window_t w) {
    xcb_connection_t* c = x.get();
    {
        std::lock_guard g(lock_);
        if (redirected_on_ != &x) {
            redirected_.clear();
            redirected_on_ = &x;
        }
        // Every event this connection gets is a window's structure change. Only those that came
        // in with earlier replies are looked at: asking the socket costs a system call on every
        // capture. A window id given again after its window was destroyed may so be thought
        // redirected for one capture; its pixmap cannot be named then, and the plain read serves.
        while (xcb_generic_event_t* ev = xcb_poll_for_queued_event(c)) {
            if ((ev->response_type & 0x7f) == XCB_DESTROY_NOTIFY)
                redirected_.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(ev)->window);
            std::free(ev);
        }
        if (redirected_.contains(w)) return false;
    }
    const uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    if (!x.check(xcb_change_window_attributes_checked(c, w, XCB_CW_EVENT_MASK, mask))) return false;
    // A refusal (another client's manual redirect) shows when the pixmap is named.
    bool redirected = x.check(xcb_composite_redirect_window_checked(c, w, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
    if (!redirected) return false;
    std::lock_guard g(lock_);
    redirected_.insert(w);
    return true;
}

Result<Image> X11Capture::capture_window(int32_t window_id) {
    return capture(window_id, nullptr, [](const uint8_t* data, size_t length, const Shape& s) {
        return to_rgba(data, length, s.window_width, s.window_height, s.layout);
    });
}

Result<BoxPixels> X11Capture::capture_box(int32_t window_id, const Rect& box, bool with_pointer) {
    std::optional<Point> pointer;
    auto got = capture(
        window_id, &box,
        [](const uint8_t* data, size_t length, const Shape& s) {
            auto w = uint32_t(s.part.width), h = uint32_t(s.part.height);
            return BoxPixels{to_rgba(data, length, w, h, s.layout), s.part, s.window_width, s.window_height, {}};
        },
        with_pointer ? &pointer : nullptr);
    if (got) got->pointer = pointer;
    return got;
}

// Drawn small straight from the server's buffer: no picture of the whole window is made (at
// 800 x 600, 1.9 MB to fill every 5 s while a run waits).
Result<uint64_t> X11Capture::window_fingerprint(int32_t window_id) {
    return capture(window_id, nullptr, [](const uint8_t* data, size_t length, const Shape& s) {
        return raw_fingerprint(data, length, s.window_width, s.window_height, s.layout);
    });
}

template <class Use>
auto X11Capture::capture(int32_t window_id, const Rect* box, Use&& use, std::optional<Point>* pointer)
    -> Result<decltype(use(nullptr, size_t{}, std::declval<const Shape&>()))> {
    auto conn = shared_.get();
    if (!conn) return std::unexpected(kCouldNotListWindows);
    Connection& x = *conn;
    xcb_connection_t* c = x.get();
    auto w = xcb_window_t(window_id);

    // The window's pixmap is named in the same round trip as its attributes and geometry are
    // asked for: whether naming it failed is known once their answers are here. When this thread
    // captured the window last, its pixels are asked for in that round trip too, as the window
    // was then; they are kept when the answers show the window unchanged. A box polled every
    // 50 ms then costs one round trip.
    bool composite = composite_present(x);
    if (composite && redirect_once(x, w)) std::this_thread::sleep_for(kFirstRedirectSettle);
    xcb_pixmap_t pixmap = XCB_NONE;
    xcb_void_cookie_t named{};
    if (composite) {
        pixmap = xcb_generate_id(c);
        named = xcb_composite_name_window_pixmap_checked(c, w, pixmap);
    }
    auto attrs_cookie = xcb_get_window_attributes(c, w);
    auto geo_cookie = xcb_get_geometry(c, w);
    std::optional<xcb_query_pointer_cookie_t> pointer_cookie;
    if (pointer) pointer_cookie = xcb_query_pointer(c, x.root());
    LastShape& last = last_shape();
    std::optional<PixelRequest> early;
    std::optional<PixelRect> early_part;
    if (composite && last.conn == &x && last.window == w) {
        early_part = box ? box_inside(*box, last.width, last.height) : PixelRect{0, 0, last.width, last.height};
        if (early_part)
            early = ask_pixels(conn, pixmap, int16_t(last.border + early_part->left),
                               int16_t(last.border + early_part->top), uint16_t(early_part->width),
                               uint16_t(early_part->height));
    }
    auto attrs = reply(c, attrs_cookie, xcb_get_window_attributes_reply);
    auto geo = reply(c, geo_cookie, xcb_get_geometry_reply);
    if (pointer_cookie) {
        if (auto p = reply(c, *pointer_cookie, xcb_query_pointer_reply); p && p->same_screen)
            *pointer = Point{double(p->root_x), double(p->root_y)};
    }
    if (composite && !x.check(named)) pixmap = XCB_NONE;
    struct PixmapFree {
        xcb_connection_t* c;
        xcb_pixmap_t p;
        ~PixmapFree() {
            if (p != XCB_NONE) xcb_free_pixmap(c, p);
        }
    } free_later{c, pixmap};
    // An early request not used is answered all the same (or refused); nobody waits for that.
    struct EarlyDrop {
        xcb_connection_t* c;
        std::optional<PixelRequest>& r;
        ~EarlyDrop() {
            if (r) xcb_discard_reply(c, r->sequence);
        }
    } drop_later{c, early};

    if (!attrs || !geo || attrs->map_state != XCB_MAP_STATE_VIEWABLE) {
        last = {};
        return std::unexpected(kWindowNotOnScreen);
    }
    if (attrs->_class == XCB_WINDOW_CLASS_INPUT_ONLY || geo->width == 0 || geo->height == 0)
        return std::unexpected(kCaptureFailed);
    auto layout = layout_for(x, geo->depth, attrs->visual);
    if (!layout) return std::unexpected(kCaptureFailed);
    const LastShape now{&x, w, geo->width, geo->height, geo->border_width, geo->depth, attrs->visual};
    const bool as_asked = early && pixmap != XCB_NONE && now == last;
    last = now;
    // Only the box's pixels travel from the server: a box polled every 50 ms costs a small
    // fraction of reading the whole window each time.
    PixelRect part{0, 0, geo->width, geo->height};
    if (box) {
        auto inside = box_inside(*box, geo->width, geo->height);
        if (!inside) return std::unexpected(kEmptyBox);
        part = *inside;
    }
    auto left = int16_t(part.left), top = int16_t(part.top);
    auto width = uint16_t(part.width), height = uint16_t(part.height);
    const Shape shape{part, geo->width, geo->height, *layout};
    auto found = [&](const uint8_t* data, size_t length) { return use(data, length, shape); };

    if (as_asked) {
        // The same window state gives the same part: these are the pixels asked for below.
        PixelRequest asked = *std::exchange(early, std::nullopt);
        if (auto got = take_pixels(c, asked, found)) return std::move(*got);
    } else if (pixmap != XCB_NONE) {
        // The pixmap includes the border; the client area starts inside it.
        auto bw = int16_t(geo->border_width);
        if (early) xcb_discard_reply(c, std::exchange(early, std::nullopt)->sequence);
        if (auto got = read_drawable(conn, pixmap, int16_t(bw + left), int16_t(bw + top), width, height, found))
            return std::move(*got);
    }

    if (auto got = read_drawable(conn, w, left, top, width, height, found)) return std::move(*got);
    // The window may have gone or been hidden while we read it.
    auto again = reply(c, xcb_get_window_attributes(c, w), xcb_get_window_attributes_reply);
    if (!again || again->map_state != XCB_MAP_STATE_VIEWABLE) return std::unexpected(kWindowNotOnScreen);
    return std::unexpected(kCaptureFailed);
}

}  // namespace

PlatformCapture& x11_capture() {
    // Never destroyed: detached threads may still use it while the process exits.
    static X11Capture& instance = *new X11Capture;
    return instance;
}

}  // namespace vornik::x11
