// The host's hands: turns one InputAction into posted input, remembers what it holds down,
// and writes every event it sends into the tap's ledger so the tap knows it is ours.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/host.h"
#include "desktop/platform_input.h"
#include "desktop/tap_state.h"

namespace vornik {

class InputPoster {
public:
    using Sleep = std::function<void(Duration)>;
    InputPoster(std::unique_ptr<InputBackend> backend, std::shared_ptr<TapState> tap, Sleep sleep);
    ~InputPoster();
    InputPoster(const InputPoster&) = delete;
    InputPoster& operator=(const InputPoster&) = delete;

    // `window` is the target's window in screen points; without one nothing is posted.
    Status perform(const InputAction& action, const std::optional<Rect>& window);
    void release_all();

    // Where a capture of the run saw the pointer on its way: the corner stop's rule around our
    // moves holds for it too, and the input watch need not look while such looks keep coming.
    void pointer_seen(Point p);

    Status post_key(std::string_view name, bool down);
    void post_mouse_button(uint8_t button, bool down);

    const std::set<std::string>& held_keys() const { return held_keys_; }
    const std::set<uint8_t>& held_buttons() const { return held_buttons_; }
    uint64_t modifier_flags() const { return modifier_flags_; }
    double frac_x() const { return frac_x_; }
    double frac_y() const { return frac_y_; }

private:
    void note(PostedKind kind, uint32_t detail);
    void post_move(const InputAction& action, const Rect& window);
    void note_where_we_left_the_pointer();
    void move_to(Point p);
    void move_by(double dx, double dy);
    void type(std::string_view text);
    void scroll(int32_t dy);

    std::unique_ptr<InputBackend> backend_;
    std::shared_ptr<TapState> tap_;
    Sleep sleep_;
    std::set<std::string> held_keys_;
    std::set<uint8_t> held_buttons_;
    uint64_t modifier_flags_ = 0;
    double frac_x_ = 0, frac_y_ = 0;
    std::optional<Point> left_at_;  // where our last move or look left the pointer
};

// A float of screen points as a whole number toward zero, saturating; NaN gives 0.
int64_t whole_points(double v);

}  // namespace vornik
