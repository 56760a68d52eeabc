// vornik-target: the stand-in for the game in X11 tests and benchmarks.
//
// It opens one window (WM_CLASS "Roblox" unless told otherwise), paints a background, colour
// patches and texts with a real font, logs every key, button, motion, scroll and focus change it
// receives, and obeys one-line cues on its standard input. It prints "ready <window id>" once
// its window is mapped and painted, and "ok" after each cue has reached the X server.
// End of standard input ends the program, so a test that dies leaves no target behind.
//
// Options:
//   --class NAME            WM_CLASS class (default Roblox); the instance is its lower case
//   --title TEXT            window title (default "Vornik target")
//   --geometry WxH+X+Y      size and place (default 800x600+100+100)
//   --background RRGGBB     background colour (default 203040)
//   --text ID,X,Y,SIZE,RRGGBB,TEXT   a text whose top-left corner is at X,Y, SIZE pixels high
//   --patch X,Y,W,H,RRGGBB  a filled rectangle (patches are painted before texts)
//   --font FAMILY           fontconfig family (default "DejaVu Sans")
//   --log PATH              input log, one line per event (see below)
//   --no-pid                leave out _NET_WM_PID, as some toolkits do
//
// Cues (standard input, one per line):
//   show ID | hide ID | text ID,X,Y,SIZE,RRGGBB,TEXT | patch X,Y,W,H,RRGGBB | clear
//   move X Y | resize W H | raise | map | unmap | iconify | repaint | exit
// "repaint" draws the whole window again: after a capture first redirected the window, its
// "ok" says the new off-screen pixmap holds the drawing, whenever the expose arrives.
//
// Input log lines: "<monotonic microseconds> <kind> <fields>", kinds and fields:
//   key_down|key_up code=<keycode> sym=<keysym name> text=<utf8> mods=<hex state>
//   button_down|button_up button=<1..3,8,9> x=<x> y=<y> root_x=<x> root_y=<y> mods=<hex>
//   scroll dir=<up|down|left|right> x=<x> y=<y> mods=<hex>
//   motion x=<x> y=<y> root_x=<x> root_y=<y> mods=<hex>
//   focus_in|focus_out mode=<n> detail=<n>
// In text=, bytes up to 0x20, 0x7f and the backslash are written as \xHH.
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include <fmt/core.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <xcb/xcb.h>
// xkb.h names a member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace {

struct Color {
    uint8_t r = 0, g = 0, b = 0;
};

struct TextSpec {
    std::string id;
    int x = 0, y = 0, size = 24;
    Color color;
    std::string text;
    bool visible = true;
};

struct Patch {
    int x = 0, y = 0, w = 0, h = 0;
    Color color;
};

struct Options {
    std::string class_name = "Roblox";
    std::string title = "Vornik target";
    int x = 100, y = 100, w = 800, h = 600;
    Color background{0x20, 0x30, 0x40};
    std::vector<TextSpec> texts;
    std::vector<Patch> patches;
    std::string font = "DejaVu Sans";
    std::string log_path;
    bool set_pid = true;
};

[[noreturn]] void die(std::string_view why) {
    fmt::print(stderr, "vornik-target: {}\n", why);
    std::exit(2);
}

std::optional<int> parse_int(std::string_view s) {
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<Color> parse_color(std::string_view s) {
    if (s.size() == 7 && s[0] == '#') s.remove_prefix(1);
    unsigned v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (s.size() != 6 || ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
    return Color{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// Splits off the first `n` comma-separated fields; the rest (commas included) is the last one.
std::vector<std::string_view> split_fields(std::string_view s, size_t n) {
    std::vector<std::string_view> out;
    while (out.size() < n) {
        auto comma = s.find(',');
        if (comma == std::string_view::npos) break;
        out.push_back(s.substr(0, comma));
        s.remove_prefix(comma + 1);
    }
    out.push_back(s);
    return out;
}

std::optional<TextSpec> parse_text(std::string_view s) {
    auto f = split_fields(s, 5);
    if (f.size() != 6) return std::nullopt;
    auto x = parse_int(f[1]), y = parse_int(f[2]), size = parse_int(f[3]);
    auto color = parse_color(f[4]);
    if (!x || !y || !size || *size <= 0 || !color || f[0].empty()) return std::nullopt;
    return TextSpec{std::string(f[0]), *x, *y, *size, *color, std::string(f[5]), true};
}

std::optional<Patch> parse_patch(std::string_view s) {
    auto f = split_fields(s, 4);
    if (f.size() != 5) return std::nullopt;
    auto x = parse_int(f[0]), y = parse_int(f[1]), w = parse_int(f[2]), h = parse_int(f[3]);
    auto color = parse_color(f[4]);
    if (!x || !y || !w || !h || !color) return std::nullopt;
    return Patch{*x, *y, *w, *h, *color};
}

bool parse_geometry(std::string_view s, Options& o) {
    auto xpos = s.find('x');
    auto plus1 = s.find('+');
    auto plus2 = plus1 == std::string_view::npos ? plus1 : s.find('+', plus1 + 1);
    if (xpos == std::string_view::npos || plus1 == std::string_view::npos ||
        plus2 == std::string_view::npos || !(xpos < plus1))
        return false;
    auto w = parse_int(s.substr(0, xpos)), h = parse_int(s.substr(xpos + 1, plus1 - xpos - 1));
    auto x = parse_int(s.substr(plus1 + 1, plus2 - plus1 - 1)), y = parse_int(s.substr(plus2 + 1));
    if (!w || !h || !x || !y || *w <= 0 || *h <= 0) return false;
    o.w = *w, o.h = *h, o.x = *x, o.y = *y;
    return true;
}

Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) die(fmt::format("{} needs a value", a));
            return argv[++i];
        };
        if (a == "--class") {
            o.class_name = value();
        } else if (a == "--title") {
            o.title = value();
        } else if (a == "--geometry") {
            if (!parse_geometry(value(), o)) die("bad --geometry");
        } else if (a == "--background") {
            auto c = parse_color(value());
            if (!c) die("bad --background");
            o.background = *c;
        } else if (a == "--text") {
            auto t = parse_text(value());
            if (!t) die("bad --text");
            o.texts.push_back(*t);
        } else if (a == "--patch") {
            auto p = parse_patch(value());
            if (!p) die("bad --patch");
            o.patches.push_back(*p);
        } else if (a == "--font") {
            o.font = value();
        } else if (a == "--log") {
            o.log_path = value();
        } else if (a == "--no-pid") {
            o.set_pid = false;
        } else {
            die(fmt::format("unknown option {}", a));
        }
    }
    return o;
}

uint64_t now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

// Text drawing with FreeType, the font found through fontconfig.
class Font {
public:
    explicit Font(const std::string& family) {
        if (FT_Init_FreeType(&lib_) != 0) die("FreeType failed");
        FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
        FcConfigSubstitute(nullptr, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult res{};
        FcPattern* match = FcFontMatch(nullptr, pat, &res);
        FcChar8* file = nullptr;
        if (!match || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch)
            die("no font found for " + family);
        if (FT_New_Face(lib_, reinterpret_cast<const char*>(file), 0, &face_) != 0)
            die("cannot load the font");
        FcPatternDestroy(match);
        FcPatternDestroy(pat);
    }
    ~Font() {
        FT_Done_Face(face_);
        FT_Done_FreeType(lib_);
        FcFini();
    }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Draws UTF-8 `text` into a 0x00RRGGBB buffer with its top-left corner at (x, y).
    void draw(std::vector<uint32_t>& px, int width, int height, const TextSpec& t) {
        if (FT_Set_Pixel_Sizes(face_, 0, FT_UInt(t.size)) != 0) return;
        int pen_x = t.x;
        int baseline = t.y + int(face_->size->metrics.ascender >> 6);
        for (char32_t cp : decode_utf8(t.text)) {
            if (FT_Load_Char(face_, cp, FT_LOAD_RENDER) != 0) continue;
            FT_GlyphSlot g = face_->glyph;
            const FT_Bitmap& bm = g->bitmap;
            int left = pen_x + g->bitmap_left, top = baseline - g->bitmap_top;
            for (unsigned row = 0; row < bm.rows; ++row) {
                int y = top + int(row);
                if (y < 0 || y >= height) continue;
                for (unsigned col = 0; col < bm.width; ++col) {
                    int x = left + int(col);
                    if (x < 0 || x >= width) continue;
                    unsigned a = bm.buffer[row * unsigned(bm.pitch) + col];
                    if (a == 0) continue;
                    uint32_t& dst = px[size_t(y) * size_t(width) + size_t(x)];
                    auto mix = [a](unsigned fg, unsigned bg) { return (fg * a + bg * (255 - a) + 127) / 255; };
                    unsigned r = mix(t.color.r, (dst >> 16) & 0xff);
                    unsigned gg = mix(t.color.g, (dst >> 8) & 0xff);
                    unsigned b = mix(t.color.b, dst & 0xff);
                    dst = (r << 16) | (gg << 8) | b;
                }
            }
            pen_x += int(g->advance.x >> 6);
        }
    }

private:
    static std::vector<char32_t> decode_utf8(std::string_view s) {
        std::vector<char32_t> out;
        for (size_t i = 0; i < s.size();) {
            auto c = uint8_t(s[i]);
            int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            if (n == 0 || i + size_t(n) > s.size()) {
                out.push_back(U'\uFFFD');
                ++i;
                continue;
            }
            char32_t cp = n == 1 ? c : c & (0x7f >> n);
            for (int k = 1; k < n; ++k) cp = (cp << 6) | (uint8_t(s[i + size_t(k)]) & 0x3f);
            out.push_back(cp);
            i += size_t(n);
        }
        return out;
    }

    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

class Target {
public:
    explicit Target(Options o) : opt_(std::move(o)), font_(opt_.font) {
        int screen_no = 0;
        c_ = xcb_connect(nullptr, &screen_no);
        if (xcb_connection_has_error(c_)) die("cannot open the display");
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screen_no; ++i) xcb_screen_next(&it);
        screen_ = it.data;
        check_pixel_format();
        if (!opt_.log_path.empty()) {
            log_fd_ = open(opt_.log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
            if (log_fd_ < 0) die("cannot open the log");
        }
        setup_keyboard();
        create_window();
    }

    ~Target() {
        if (keymap_) xkb_keymap_unref(keymap_);
        if (xkb_ctx_) xkb_context_unref(xkb_ctx_);
        if (log_fd_ >= 0) close(log_fd_);
        xcb_disconnect(c_);
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    int run() {
        pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        bool stdin_open = true;
        while (true) {
            handle_events();
            if (closed_) return 0;
            if (xcb_connection_has_error(c_)) return 1;
            if (dirty_ && mapped_) paint();
            if (!announced_ && painted_) {
                sync();
                say(fmt::format("ready {}", window_));
                announced_ = true;
            }
            xcb_flush(c_);
            // An event read while waiting for a reply sits in XCB's queue, and the socket may
            // stay quiet: waiting on it then would hold that event back until the next one.
            if ((queued_ = xcb_poll_for_queued_event(c_))) continue;
            int n = poll(fds, stdin_open ? 2 : 1, -1);
            if (n < 0) continue;
            if (stdin_open && (fds[1].revents & (POLLIN | POLLHUP))) {
                char buf[4096];
                ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
                if (got <= 0) return 0;  // whoever drives us is gone
                input_.append(buf, size_t(got));
                size_t nl;
                while ((nl = input_.find('\n')) != std::string::npos) {
                    std::string line = input_.substr(0, nl);
                    input_.erase(0, nl + 1);
                    if (!cue(line)) return 0;
                }
            }
        }
    }

private:
    void check_pixel_format() {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        if (screen_->root_depth != 24 && screen_->root_depth != 32) die("needs a 24-bit screen");
        auto fit = xcb_setup_pixmap_formats_iterator(setup);
        for (; fit.rem; xcb_format_next(&fit))
            if (fit.data->depth == screen_->root_depth && fit.data->bits_per_pixel == 32) return;
        die("needs 32 bits per pixel");
    }

    xcb_atom_t atom(const char* name) {
        auto r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr);
        if (!r) die("intern atom failed");
        xcb_atom_t a = r->atom;
        free(r);
        return a;
    }

    void setup_keyboard() {
        if (!xkb_x11_setup_xkb_extension(c_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                         &xkb_event_, nullptr))
            die("no XKB");
        xkb_ctx_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        device_ = xkb_x11_get_core_keyboard_device_id(c_);
        // Keymap changes (a poster remapping a spare keycode to type a character) must be seen
        // before the key events that follow them.
        uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        uint16_t parts = 0xffff;
        xcb_xkb_select_events(c_, uint16_t(device_), events, 0, events, parts, parts, nullptr);
        load_keymap();
    }

    void load_keymap() {
        if (keymap_) xkb_keymap_unref(keymap_);
        keymap_ = xkb_x11_keymap_new_from_device(xkb_ctx_, c_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (!keymap_) die("cannot read the keymap");
    }

    void create_window() {
        window_ = xcb_generate_id(c_);
        uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK;
        uint32_t values[] = {
            pixel(opt_.background),
            XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_KEY_PRESS |
                XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_FOCUS_CHANGE};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen_->root, int16_t(opt_.x), int16_t(opt_.y),
                          uint16_t(opt_.w), uint16_t(opt_.h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen_->root_visual, mask, values);
        width_ = opt_.w;
        height_ = opt_.h;

        std::string instance = opt_.class_name;
        for (auto& ch : instance)
            if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
        std::string wm_class = instance + '\0' + opt_.class_name + '\0';
        set_property(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, wm_class.size(), wm_class.data());
        set_property(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, opt_.title.size(), opt_.title.data());
        set_property(atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, opt_.title.size(), opt_.title.data());
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        set_property(XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8, strlen(host), host);
        if (opt_.set_pid) {
            uint32_t pid = uint32_t(getpid());
            set_property(atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        }
        // Ask the window manager to keep the given place and size (ICCCM WM_NORMAL_HINTS).
        uint32_t hints[18] = {};
        hints[0] = 1 | 2;  // USPosition | USSize
        hints[1] = uint32_t(opt_.x), hints[2] = uint32_t(opt_.y);
        hints[3] = uint32_t(opt_.w), hints[4] = uint32_t(opt_.h);
        set_property(XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        wm_protocols_ = atom("WM_PROTOCOLS");
        wm_delete_ = atom("WM_DELETE_WINDOW");
        set_property(wm_protocols_, XCB_ATOM_ATOM, 32, 1, &wm_delete_);
        wm_change_state_ = atom("WM_CHANGE_STATE");
        pixels_.assign(size_t(width_) * size_t(height_), 0);
        xcb_map_window(c_, window_);
        gc_ = xcb_generate_id(c_);
        xcb_create_gc(c_, gc_, window_, 0, nullptr);
        xcb_flush(c_);
    }

    void set_property(xcb_atom_t prop, xcb_atom_t type, uint8_t format, size_t count, const void* data) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, prop, type, format, uint32_t(count), data);
    }

    static uint32_t pixel(Color c) { return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b; }

    void render() {
        pixels_.assign(size_t(width_) * size_t(height_), pixel(opt_.background));
        for (const Patch& p : opt_.patches) {
            int x0 = std::max(p.x, 0), y0 = std::max(p.y, 0);
            int x1 = std::min(p.x + p.w, width_), y1 = std::min(p.y + p.h, height_);
            for (int y = y0; y < y1; ++y)
                std::fill_n(pixels_.begin() + ptrdiff_t(size_t(y) * size_t(width_) + size_t(x0)),
                            std::max(x1 - x0, 0), pixel(p.color));
        }
        for (const TextSpec& t : opt_.texts)
            if (t.visible) font_.draw(pixels_, width_, height_, t);
    }

    void paint() {
        render();
        uint32_t max_bytes = xcb_get_maximum_request_length(c_) * 4u;
        uint32_t row_bytes = uint32_t(width_) * 4u;
        int rows_per_put = std::max<int>(1, int((max_bytes - 64) / row_bytes));
        for (int y = 0; y < height_; y += rows_per_put) {
            int rows = std::min(rows_per_put, height_ - y);
            xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, uint16_t(width_), uint16_t(rows), 0,
                          int16_t(y), 0, screen_->root_depth, uint32_t(rows) * row_bytes,
                          reinterpret_cast<const uint8_t*>(pixels_.data() + size_t(y) * size_t(width_)));
        }
        dirty_ = false;
        painted_ = true;
    }

    void sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    void say(const std::string& line) {
        std::string l = line + "\n";
        (void)!write(STDOUT_FILENO, l.data(), l.size());
    }

    void log(const std::string& line) {
        if (log_fd_ < 0) return;
        std::string l = fmt::format("{} {}\n", now_us(), line);
        (void)!write(log_fd_, l.data(), l.size());
    }

    static std::string escape(std::string_view s) {
        std::string out;
        for (char ch : s) {
            auto b = uint8_t(ch);
            if (b <= 0x20 || b == 0x7f || b == '\\')
                out += fmt::format("\\x{:02x}", b);
            else
                out += ch;
        }
        return out;
    }

    void log_key(const char* kind, xcb_keycode_t code, uint16_t mods) {
        xkb_state* st = xkb_state_new(keymap_);
        xkb_state_update_mask(st, mods & 0xff, 0, 0, 0, 0, (mods >> 13) & 3);
        xkb_keysym_t sym = xkb_state_key_get_one_sym(st, code);
        char name[64] = "NoSymbol";
        if (sym != XKB_KEY_NoSymbol) xkb_keysym_get_name(sym, name, sizeof name);
        char text[64] = {};
        xkb_state_key_get_utf8(st, code, text, sizeof text);
        xkb_state_unref(st);
        log(fmt::format("{} code={} sym={} text={} mods={:#x}", kind, code, name, escape(text), mods));
    }

    void handle_events() {
        auto next = [&] { return queued_ ? std::exchange(queued_, nullptr) : xcb_poll_for_event(c_); };
        while (xcb_generic_event_t* ev = next()) {
            uint8_t type = ev->response_type & 0x7f;
            if (type == xkb_event_) {
                load_keymap();
            } else {
                switch (type) {
                case XCB_EXPOSE:
                    dirty_ = true;
                    break;
                case XCB_MAP_NOTIFY:
                    mapped_ = true;
                    dirty_ = true;
                    break;
                case XCB_UNMAP_NOTIFY:
                    mapped_ = false;
                    break;
                case XCB_CONFIGURE_NOTIFY: {
                    auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
                    if (e->window == window_ && (e->width != width_ || e->height != height_)) {
                        width_ = e->width;
                        height_ = e->height;
                        dirty_ = true;
                    }
                    break;
                }
                case XCB_MAPPING_NOTIFY:
                    load_keymap();
                    break;
                case XCB_KEY_PRESS:
                case XCB_KEY_RELEASE: {
                    auto* e = reinterpret_cast<xcb_key_press_event_t*>(ev);
                    log_key(type == XCB_KEY_PRESS ? "key_down" : "key_up", e->detail, e->state);
                    break;
                }
                case XCB_BUTTON_PRESS:
                case XCB_BUTTON_RELEASE: {
                    auto* e = reinterpret_cast<xcb_button_press_event_t*>(ev);
                    if (e->detail >= 4 && e->detail <= 7) {
                        static const char* const dirs[] = {"up", "down", "left", "right"};
                        if (type == XCB_BUTTON_PRESS)
                            log(fmt::format("scroll dir={} x={} y={} mods={:#x}", dirs[e->detail - 4],
                                            e->event_x, e->event_y, e->state));
                    } else {
                        log(fmt::format("{} button={} x={} y={} root_x={} root_y={} mods={:#x}",
                                        type == XCB_BUTTON_PRESS ? "button_down" : "button_up", e->detail,
                                        e->event_x, e->event_y, e->root_x, e->root_y, e->state));
                    }
                    break;
                }
                case XCB_MOTION_NOTIFY: {
                    auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(ev);
                    log(fmt::format("motion x={} y={} root_x={} root_y={} mods={:#x}", e->event_x, e->event_y,
                                    e->root_x, e->root_y, e->state));
                    break;
                }
                case XCB_FOCUS_IN:
                case XCB_FOCUS_OUT: {
                    auto* e = reinterpret_cast<xcb_focus_in_event_t*>(ev);
                    log(fmt::format("{} mode={} detail={}", type == XCB_FOCUS_IN ? "focus_in" : "focus_out",
                                    e->mode, e->detail));
                    break;
                }
                case XCB_CLIENT_MESSAGE: {
                    auto* e = reinterpret_cast<xcb_client_message_event_t*>(ev);
                    if (e->type == wm_protocols_ && e->data.data32[0] == wm_delete_) closed_ = true;
                    break;
                }
                default:
                    break;
                }
            }
            free(ev);
        }
    }

    // Carries out one cue; false ends the program.
    bool cue(std::string_view line) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        auto sp = line.find(' ');
        std::string_view verb = line.substr(0, sp);
        std::string_view rest = sp == std::string_view::npos ? std::string_view{} : line.substr(sp + 1);
        auto two_ints = [&](int& a, int& b) {
            auto s = rest.find(' ');
            if (s == std::string_view::npos) return false;
            auto x = parse_int(rest.substr(0, s)), y = parse_int(rest.substr(s + 1));
            if (!x || !y) return false;
            a = *x, b = *y;
            return true;
        };
        bool ok = true;
        if (verb == "exit") {
            say("ok");
            return false;
        } else if (verb == "show" || verb == "hide") {
            ok = false;
            for (auto& t : opt_.texts)
                if (t.id == rest) t.visible = verb == "show", ok = true;
            dirty_ = true;
        } else if (verb == "text") {
            auto t = parse_text(rest);
            ok = t.has_value();
            if (t) {
                std::erase_if(opt_.texts, [&](const TextSpec& o) { return o.id == t->id; });
                opt_.texts.push_back(*t);
                dirty_ = true;
            }
        } else if (verb == "patch") {
            auto p = parse_patch(rest);
            ok = p.has_value();
            if (p) opt_.patches.push_back(*p), dirty_ = true;
        } else if (verb == "repaint") {
            dirty_ = true;
        } else if (verb == "clear") {
            opt_.texts.clear();
            opt_.patches.clear();
            dirty_ = true;
        } else if (verb == "move") {
            int x = 0, y = 0;
            ok = two_ints(x, y);
            uint32_t v[] = {uint32_t(x), uint32_t(y)};
            if (ok) xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, v);
        } else if (verb == "resize") {
            int w = 0, h = 0;
            ok = two_ints(w, h) && w > 0 && h > 0;
            uint32_t v[] = {uint32_t(w), uint32_t(h)};
            if (ok) {
                xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, v);
                // The answer waits for the new size (a window manager applies it when it gets to
                // it), so a repaint cued next paints the whole new window, not the old size.
                for (int i = 0; i < 400 && (width_ != w || height_ != h); ++i) {
                    sync();
                    handle_events();
                    if (width_ != w || height_ != h) usleep(5000);
                }
            }
        } else if (verb == "raise") {
            uint32_t v[] = {XCB_STACK_MODE_ABOVE};
            xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_STACK_MODE, v);
        } else if (verb == "map") {
            xcb_map_window(c_, window_);
        } else if (verb == "unmap") {
            xcb_unmap_window(c_, window_);
            // ICCCM withdrawal: tell the window manager too, so it forgets the window at once.
            xcb_unmap_notify_event_t e{};
            e.response_type = XCB_UNMAP_NOTIFY;
            e.event = screen_->root;
            e.window = window_;
            xcb_send_event(c_, 0, screen_->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&e));
        } else if (verb == "iconify") {
            xcb_client_message_event_t e{};
            e.response_type = XCB_CLIENT_MESSAGE;
            e.format = 32;
            e.window = window_;
            e.type = wm_change_state_;
            e.data.data32[0] = 3;  // IconicState
            xcb_send_event(c_, 0, screen_->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&e));
        } else {
            ok = false;
        }
        if (dirty_ && mapped_) paint();
        sync();
        say(ok ? "ok" : fmt::format("error {}", line));
        return true;
    }

    Options opt_;
    Font font_;
    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    xcb_atom_t wm_protocols_ = 0, wm_delete_ = 0, wm_change_state_ = 0;
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;
    bool mapped_ = false, dirty_ = false, painted_ = false, announced_ = false, closed_ = false;
    xcb_generic_event_t* queued_ = nullptr;  // taken from XCB's queue before a wait, handled next
    int log_fd_ = -1;
    std::string input_;
    xkb_context* xkb_ctx_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    int32_t device_ = -1;
    uint8_t xkb_event_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Target target(parse_options(argc, argv));
    return target.run();
}
