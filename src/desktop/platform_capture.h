// Reading one window's pixels. Implemented on X11 in src/desktop/x11/x11_capture.cpp;
// unit tests use a fake.
#pragma once

#include <cstdint>
#include <optional>

#include "core/host.h"
#include "desktop/image.h"
#include "desktop/image_ops.h"

namespace vornik {

inline constexpr const char* kNoScreenRecording = "Screen Recording isn’t allowed yet";
inline constexpr const char* kCouldNotListWindows = "Couldn’t list windows";
inline constexpr const char* kWindowNotOnScreen = "The game window isn’t on screen";
inline constexpr const char* kCaptureFailed = "Capture failed";
inline constexpr const char* kEmptyBox = "Empty box";

// The pixels of one box of a window: what crop_box cuts out of a whole capture, and where.
struct BoxPixels {
    Image pixels;
    PixelRect where;  // inside the window
    uint32_t window_width = 0, window_height = 0;
    // Where the pointer was when the pixels were read (root coordinates), when that was asked for
    // and the platform could tell.
    std::optional<Point> pointer;
};

class PlatformCapture {
public:
    virtual ~PlatformCapture() = default;

    // The window's client area as it looks now, parts covered by other windows included, at
    // one pixel per point, without the cursor. A window that is unmapped, minimised or gone
    // gives kWindowNotOnScreen; no display gives kCouldNotListWindows; anything else that
    // goes wrong gives kCaptureFailed.
    virtual Result<Image> capture_window(int32_t window_id) = 0;

    // Only the box (fractions of the window as it is now): the failures of capture_window, and
    // kEmptyBox when the box misses the window. Reading a box instead of the whole window is what
    // keeps a wait that polls a box cheap.
    Result<BoxPixels> capture_window_box(int32_t window_id, const Rect& box) { return capture_box(window_id, box, false); }
    // The same; with `with_pointer`, where the pointer is too, when the platform can ask in the
    // same round trip. This default cuts the box out of a whole capture and tells no pointer.
    virtual Result<BoxPixels> capture_box(int32_t window_id, const Rect& box, bool with_pointer);

    // frame_fingerprint of capture_window's picture, with its failures. This default makes the
    // picture; a capture that can draw the pixels small as they come need not.
    virtual Result<uint64_t> window_fingerprint(int32_t window_id);
};

}  // namespace vornik
