// What a run asks of the machine it drives. The desktop host implements it on X11;
// tests implement it on virtual time.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/doorbell.h"
#include "core/recipe.h"
#include "core/time.h"

namespace vornik {

// Recognised text; the box is in fractions of the box image, origin top left.
struct TextItem {
    std::string text;
    double x = 0, y = 0, w = 0, h = 0;
    float confidence = 0;
    bool operator==(const TextItem&) const = default;
};

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

namespace input {
struct MoveTo {  // fractions of the target window
    double x = 0, y = 0;
    bool operator==(const MoveTo&) const = default;
};
struct ButtonDown {  // 0 left, 1 right
    uint8_t button = 0;
    bool operator==(const ButtonDown&) const = default;
};
struct ButtonUp {
    uint8_t button = 0;
    bool operator==(const ButtonUp&) const = default;
};
struct MoveBy {  // screen points
    double dx = 0, dy = 0;
    bool operator==(const MoveBy&) const = default;
};
struct KeyDown {  // key name, any case
    std::string key;
    bool operator==(const KeyDown&) const = default;
};
struct KeyUp {
    std::string key;
    bool operator==(const KeyUp&) const = default;
};
struct Type {
    std::string text;
    bool operator==(const Type&) const = default;
};
struct Scroll {  // lines
    int32_t dy = 0;
    bool operator==(const Scroll&) const = default;
};
}  // namespace input

using InputAction = std::variant<input::MoveTo, input::ButtonDown, input::ButtonUp, input::MoveBy,
                                 input::KeyDown, input::KeyUp, input::Type, input::Scroll>;

struct HostStatus {
    std::optional<Rect> window;  // the target's window in screen points
    Duration idle_for = 0;       // since the user's last input; at least 60 s while there was none
    bool open = false;           // the target application runs
    bool focused = false;        // it is the frontmost application
    bool panic = false;          // the corner stop fired since the run started
    bool operator==(const HostStatus&) const = default;
};

template <class T>
using Result = std::expected<T, std::string>;  // the failure is the user's sentence
using Status = std::expected<void, std::string>;

class Host {
public:
    virtual ~Host() = default;

    // Monotonic time since the process-wide origin; every instant of a run comes from here.
    virtual Instant clock_now() = 0;
    // The run's only way to let time pass, so tests can run on virtual time.
    virtual void sleep_for(Duration d) = 0;
    // A host that rings this bell whenever anything `host_status` gives may have changed, and
    // whose `sleep_for` then returns early, lets a waiting run sleep through to its next deadline
    // instead of looking every wait slice. None: the run looks every slice.
    virtual std::shared_ptr<Doorbell> news_bell() { return nullptr; }

    virtual HostStatus host_status() = 0;
    virtual Status perform_input_action(const InputAction& action) = 0;
    // Releases every key and button the host holds; never fails.
    virtual void release_all_inputs() = 0;

    virtual Result<std::vector<TextItem>> read_box_text(const Rect& box) = 0;
    // Where to click the text inside the box, in window fractions; nullopt when not found.
    virtual Result<std::optional<Point>> locate_text_in_box(const Rect& box, std::string_view text) = 0;
    virtual Result<std::array<uint8_t, 3>> box_mean_color(const Rect& box) = 0;
    // 32 x 18 pixels, RGB: 1728 bytes.
    virtual Result<std::vector<uint8_t>> box_thumbnail_rgb(const Rect& box) = 0;
    // The live watcher's latest reading; the first call for a box registers it and gives nothing.
    virtual std::optional<std::vector<TextItem>> watched_box_text(const Rect& box) = 0;
    // Turns fingerprinting on; 0 means none yet.
    virtual uint64_t frame_fingerprint() = 0;
    virtual void notify_in_background(std::string text) = 0;
};

}  // namespace vornik
