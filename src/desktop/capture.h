// Capturing the target's window for a host, the host's one-frame cache, and the box readings
// made on it: text, mean colour and thumbnail.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/host.h"
#include "core/time.h"
#include "desktop/image.h"
#include "desktop/platform_capture.h"
#include "desktop/platform_windows.h"
#include "desktop/text_engine.h"

namespace vornik {

inline constexpr const char* kGameNotOnScreen = "The game isn’t on screen";
inline constexpr const char* kNoPixels = "No pixels";

// Box readings that follow each other this closely share one capture.
inline constexpr Duration kFrameCacheAge = from_ms(150);
// The most captured boxes a cache keeps at once.
inline constexpr size_t kFrameCachePieces = 16;

inline constexpr uint32_t kThumbWidth = 32;
inline constexpr uint32_t kThumbHeight = 18;
inline constexpr size_t kThumbBytes = size_t{kThumbWidth} * kThumbHeight * 3;

Result<Image> capture_window(PlatformCapture& capture, int32_t window_id);

// The target's window as the host last found it; none gives "The game isn’t on screen".
Result<Image> capture_game_window(PlatformCapture& capture, const std::optional<WindowInfo>& game_window);

// One host's cache of its last captures. Only the pixels of the boxes asked for are read from the
// window; a box that lies inside a box captured less than kFrameCacheAge ago is cut out of that
// capture instead of being read again. Used by the thread that owns the host only.
class FrameCache {
public:
    using WindowSource = std::function<std::optional<WindowInfo>()>;  // the host's window record
    using Clock = std::function<Instant()>;                           // the host's monotonic clock

    // Asked before each capture whether to look at the pointer in the same round trip, and told
    // where it was: a run keeps the corner stop in view that way.
    struct PointerLooks {
        std::function<bool()> wanted;
        std::function<void(Point)> seen;
    };

    FrameCache(PlatformCapture& capture, WindowSource game_window, Clock clock, PointerLooks pointer = {})
        : capture_(capture), game_window_(std::move(game_window)), clock_(std::move(clock)),
          pointer_(std::move(pointer)) {}

    // The box's pixels from a capture younger than kFrameCacheAge, else from a new one; "Empty
    // box" when it misses the window. A failed capture gives its failure, never an old picture.
    Result<Image> crop_current_frame(const Rect& box);

    // The parts of the window that readings took from this cache, oldest first: what the next
    // check will likely read again.
    std::vector<PixelRect> parts_read(int32_t window_id) const;
    // Pixels of the window captured ahead, served like captures made now; where the pointer was
    // goes to the pointer looks as a capture's would.
    void take_ahead(int32_t window_id, AheadAnswer answer);

private:
    struct Piece {
        Instant at;  // taken once the pixels were here, so slow captures still get their 150 ms
        int32_t window_id = 0;
        BoxPixels box;
        bool read = false;  // a reading took pixels from it
    };
    PlatformCapture& capture_;
    WindowSource game_window_;
    Clock clock_;
    PointerLooks pointer_;
    std::vector<Piece> pieces_;  // oldest first
};

// The text items of a box, recognised now.
Result<std::vector<TextItem>> read_box_text(FrameCache& frames, TextEngine& engine, const Rect& box);
// The box's mean colour, red, green, blue.
Result<std::array<uint8_t, 3>> box_mean_color(FrameCache& frames, const Rect& box);
// The box drawn at 32 x 18, RGB, rows top to bottom: always 1728 bytes.
Result<std::vector<uint8_t>> box_thumbnail_rgb(FrameCache& frames, const Rect& box);

}  // namespace vornik
