// The X11 implementations of the desktop's platform interfaces. Each is one process-wide
// object with a connection of its own, safe to use from any thread.
#pragma once

#include "desktop/platform_capture.h"
#include "desktop/platform_windows.h"

namespace vornik::x11 {

PlatformWindows& x11_windows();
PlatformCapture& x11_capture();

}  // namespace vornik::x11
