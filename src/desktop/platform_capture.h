// Reading one window's pixels. Implemented on X11 in src/desktop/x11/x11_capture.cpp;
// unit tests use a fake.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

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

// What a capture asked for ahead brought: the parts in the order asked, and where the pointer was
// when they were read, when that was asked for.
struct AheadAnswer {
    std::vector<BoxPixels> boxes;
    std::optional<Point> pointer;
};

// Parts of a window asked for now and read by the display server once a time has come. A wait
// that polls a box then wakes once per look, for the answer, where it woke for its timer and
// then again for the answer of the capture it sent. One thread uses one.
class CaptureAhead {
public:
    virtual ~CaptureAhead() = default;
    // Asks for these parts of the window (pixels inside it, as the asking thread's last capture
    // of the window found it) as they will be `in` from now, and with `with_pointer` where the
    // pointer is then. False when it cannot: the window's shape is not known from that capture,
    // or the answer to an earlier ask is still on its way.
    virtual bool ask(int32_t window_id, std::span<const PixelRect> parts, bool with_pointer, Duration in) = 0;
    // A descriptor that is readable when an answer may have come.
    virtual int fd() const = 0;
    // Reads what came, without waiting: nothing while the answer is on its way, else the parts,
    // or a failure when they are not the ones asked for (the window changed its size, went, or
    // the server refused). An answer is given once.
    virtual std::optional<Result<AheadAnswer>> answer() = 0;
    // Gives the last ask up: its answer is thrown away when it comes.
    virtual void drop() = 0;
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

    // A capture ahead for the calling thread, on a display connection of its own; nothing where
    // the platform cannot read pixels at a later time.
    virtual std::unique_ptr<CaptureAhead> capture_ahead() { return nullptr; }
};

}  // namespace vornik
