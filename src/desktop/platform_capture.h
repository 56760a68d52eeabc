// Reading one window's pixels. Implemented on X11 in src/desktop/x11/x11_capture.cpp;
// unit tests use a fake.
#pragma once

#include <cstdint>

#include "core/host.h"
#include "desktop/image.h"

namespace vornik {

inline constexpr const char* kNoScreenRecording = "Screen Recording isn’t allowed yet";
inline constexpr const char* kCouldNotListWindows = "Couldn’t list windows";
inline constexpr const char* kWindowNotOnScreen = "The game window isn’t on screen";
inline constexpr const char* kCaptureFailed = "Capture failed";

class PlatformCapture {
public:
    virtual ~PlatformCapture() = default;

    // The window's client area as it looks now, parts covered by other windows included, at
    // one pixel per point, without the cursor. A window that is unmapped, minimised or gone
    // gives kWindowNotOnScreen; no display gives kCouldNotListWindows; anything else that
    // goes wrong gives kCaptureFailed.
    virtual Result<Image> capture_window(int32_t window_id) = 0;
};

}  // namespace vornik
