// The platform's way to post keyboard and mouse input as if it came from the hardware.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/host.h"
#include "desktop/tap_state.h"

namespace vornik {

// Told about each event just before it is sent, so the tap can recognise it as ours.
using PostedNote = std::function<void(PostedKind, uint32_t detail)>;

class InputBackend {
public:
    virtual ~InputBackend() = default;
    // The keycode of a key-table name on this server's keymap; nothing when the table or the
    // keymap lacks it. The name is already lower-cased.
    virtual std::optional<uint32_t> keycode_for(std::string_view name) = 0;
    virtual void key(uint32_t keycode, bool down) = 0;
    // X button numbers: 1 left, 3 right, 4 and 5 the wheel.
    virtual void button(uint32_t button, bool down) = 0;
    virtual void move_to(int64_t x, int64_t y, const PostedNote& note) = 0;
    virtual void move_by(int64_t dx, int64_t dy) = 0;
    // Presses and releases whatever produces the character, borrowing a spare keycode when the
    // keymap has none for it.
    virtual void type_char(char32_t c, const PostedNote& note) = 0;
    // Gives borrowed keycodes their old meaning again.
    virtual void end_typing() = 0;
    // Sends what is queued and waits until the server has it.
    virtual void flush() = 0;
    // Where the pointer is now, screen points; nothing when it cannot be told.
    virtual std::optional<Point> pointer() { return std::nullopt; }
    // Runs `move` and gives where the pointer was just before it and just after it, with no
    // other program's input in between where the platform can promise that.
    struct AroundMove {
        std::optional<Point> before, after;
    };
    virtual AroundMove around_move(const std::function<void()>& move) {
        AroundMove seen;
        seen.before = pointer();
        move();
        flush();
        seen.after = pointer();
        return seen;
    }
};

std::expected<std::unique_ptr<InputBackend>, std::string> open_input_backend();

}  // namespace vornik
