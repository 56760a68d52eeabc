#include "desktop/input_poster.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "core/keys.h"
#include "core/text.h"
#include "desktop/capture.h"
#include "desktop/event_tap.h"

namespace vornik {
namespace {

constexpr Duration kTypePerUnit = from_ms(12);  // per UTF-16 unit, as the target expects to keep up
// X has no wheel distance, only clicks of one line each; a larger turn is capped so that one
// scroll step cannot keep the run busy for hours.
constexpr uint32_t kMaxWheelClicks = 1000;
constexpr uint32_t kXButtonLeft = 1, kXButtonRight = 3, kXWheelUp = 4, kXWheelDown = 5;
// Held modifiers that typed characters must not carry (Shift is the keymap's business).
constexpr uint64_t kFlagsTypingLifts = kFlagControl | kFlagOption | kFlagCommand;
// A run's look at the pointer stands for the watch's own looks this long: the watch's quick pace.
constexpr uint64_t kRunLookCovers = 100;

// Decodes one UTF-8 code point at `i`; malformed bytes are skipped one at a time.
std::optional<char32_t> next_code_point(std::string_view s, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return std::nullopt;
    }
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1f) : len == 3 ? (b0 & 0x0f) : (b0 & 0x07);
    for (size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80) {
            ++i;
            return std::nullopt;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3f);
    }
    i += len;
    if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return std::nullopt;
    return cp;
}

}  // namespace

int64_t whole_points(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

InputPoster::InputPoster(std::unique_ptr<InputBackend> backend, std::shared_ptr<TapState> tap, Sleep sleep)
    : backend_(std::move(backend)), tap_(std::move(tap)), sleep_(std::move(sleep)) {
    // A pointer the user parked in a corner before the run is not thrown there during it.
    note_where_we_left_the_pointer();
}

InputPoster::~InputPoster() = default;

void InputPoster::note(PostedKind kind, uint32_t detail) { tap_->posted.record(kind, detail, tap_->now_ms()); }

void InputPoster::note_where_we_left_the_pointer() {
    if (tap_->corner_panic_on.load(std::memory_order_relaxed)) left_at_ = backend_->pointer();
}

// Our moves every 16 ms would take a pointer thrown into a corner out of it before the watch's
// next look, and a warp makes no event the watch could see. So around each of our moves the
// pointer is looked at: one that is no longer where we left it and lies in a corner is the
// user's throw.
void InputPoster::post_move(const InputAction& action, const Rect& b) {
    auto move = [&] {
        if (const auto* to = std::get_if<input::MoveTo>(&action))
            move_to({b.x + to->x * b.w, b.y + to->y * b.h});
        else if (const auto* by = std::get_if<input::MoveBy>(&action))
            move_by(by->dx, by->dy);
    };
    if (!tap_->corner_panic_on.load(std::memory_order_relaxed)) {
        move();
        return;
    }
    InputBackend::AroundMove seen = backend_->around_move(move);
    if (seen.before && seen.before != left_at_) check_corner(*tap_, seen.before->x, seen.before->y);
    left_at_ = seen.after;
}

void InputPoster::pointer_seen(Point p) {
    if (!tap_->corner_panic_on.load(std::memory_order_relaxed)) return;
    if (p != left_at_) check_corner(*tap_, p.x, p.y);
    left_at_ = p;
    tap_->pointer_seen_by_run(kRunLookCovers);
}

Status InputPoster::perform(const InputAction& action, const std::optional<Rect>& window) {
    if (!window) return std::unexpected(std::string(kGameNotOnScreen));
    const Rect& b = *window;
    Status result;
    std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, input::MoveTo> || std::is_same_v<A, input::MoveBy>) {
                post_move(action, b);
            } else if constexpr (std::is_same_v<A, input::ButtonDown>) {
                post_mouse_button(a.button, true);
            } else if constexpr (std::is_same_v<A, input::ButtonUp>) {
                post_mouse_button(a.button, false);
            } else if constexpr (std::is_same_v<A, input::KeyDown>) {
                result = post_key(a.key, true);
            } else if constexpr (std::is_same_v<A, input::KeyUp>) {
                result = post_key(a.key, false);
            } else if constexpr (std::is_same_v<A, input::Type>) {
                type(a.text);
            } else if constexpr (std::is_same_v<A, input::Scroll>) {
                scroll(a.dy);
            }
        },
        action);
    backend_->flush();
    return result;
}

Status InputPoster::post_key(std::string_view name, bool down) {
    std::string lowered = lowercase_full(name);
    std::optional<uint32_t> code = backend_->keycode_for(lowered);
    if (!code) return std::unexpected(fmt::format("Unknown key “{}”", lowered));
    if (down)
        held_keys_.insert(lowered);
    else
        held_keys_.erase(lowered);
    // The flags are those of the modifiers still held, so releasing a right Shift while the
    // left one is down leaves Shift on.
    modifier_flags_ = 0;
    for (const std::string& k : held_keys_) modifier_flags_ |= modifier_flag(k);
    note(down ? PostedKind::KeyPress : PostedKind::KeyRelease, *code);
    backend_->key(*code, down);
    return {};
}

void InputPoster::post_mouse_button(uint8_t button, bool down) {
    uint32_t xb = button == 0 ? kXButtonLeft : kXButtonRight;
    note(down ? PostedKind::ButtonPress : PostedKind::ButtonRelease, xb);
    backend_->button(xb, down);
    if (down)
        held_buttons_.insert(button == 0 ? 0 : 1);
    else
        held_buttons_.erase(button == 0 ? 0 : 1);
}

void InputPoster::move_to(Point p) {
    backend_->move_to(whole_points(p.x), whole_points(p.y),
                      [this](PostedKind kind, uint32_t detail) { note(kind, detail); });
}

void InputPoster::move_by(double dx, double dy) {
    double ax = frac_x_ + dx, ay = frac_y_ + dy;
    double wx = std::trunc(ax), wy = std::trunc(ay);
    frac_x_ = std::isfinite(ax) ? ax - wx : 0;
    frac_y_ = std::isfinite(ay) ? ay - wy : 0;
    int64_t mx = whole_points(wx), my = whole_points(wy);
    // X sends no event for a move of nothing.
    if (mx == 0 && my == 0) return;
    note(PostedKind::Motion, 0);
    backend_->move_by(mx, my);
}

void InputPoster::type(std::string_view text) {
    PostedNote on_post = [this](PostedKind kind, uint32_t detail) { note(kind, detail); };
    // Typed characters carry no modifier: a held Control would turn "c" into Ctrl+C. The keys
    // go up for the text and down again after it; the host still holds them.
    std::vector<uint32_t> lifted;
    for (const std::string& k : held_keys_) {
        if (!(modifier_flag(k) & kFlagsTypingLifts)) continue;
        if (std::optional<uint32_t> code = backend_->keycode_for(k)) lifted.push_back(*code);
    }
    for (uint32_t code : lifted) {
        note(PostedKind::KeyRelease, code);
        backend_->key(code, false);
    }
    for (size_t i = 0; i < text.size();) {
        std::optional<char32_t> cp = next_code_point(text, i);
        if (!cp) continue;
        backend_->type_char(*cp, on_post);
        backend_->flush();
        sleep_(*cp > 0xffff ? 2 * kTypePerUnit : kTypePerUnit);
    }
    backend_->end_typing();
    for (uint32_t code : lifted) {
        note(PostedKind::KeyPress, code);
        backend_->key(code, true);
    }
}

void InputPoster::scroll(int32_t dy) {
    if (dy == 0) return;
    uint32_t xb = dy > 0 ? kXWheelUp : kXWheelDown;
    uint64_t clicks = dy > 0 ? uint64_t(dy) : uint64_t(-int64_t(dy));
    if (clicks > kMaxWheelClicks) clicks = kMaxWheelClicks;
    for (uint64_t k = 0; k < clicks; ++k) {
        note(PostedKind::ButtonPress, xb);
        backend_->button(xb, true);
        note(PostedKind::ButtonRelease, xb);
        backend_->button(xb, false);
    }
}

void InputPoster::release_all() {
    std::set<std::string> keys = held_keys_;
    for (const std::string& k : keys) (void)post_key(k, false);
    std::set<uint8_t> buttons = held_buttons_;
    for (uint8_t b : buttons) post_mouse_button(b, false);
    held_keys_.clear();
    modifier_flags_ = 0;
    frac_x_ = frac_y_ = 0;
    backend_->flush();
}

}  // namespace vornik
