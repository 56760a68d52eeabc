// The host's services on X11, gathered in one place.
#include "desktop/mac_host.h"
#include "desktop/notify.h"
#include "desktop/x11/tesseract_engine.h"
#include "desktop/x11/x11_platform.h"

namespace vornik {

HostPlatform desktop_host_platform() {
    HostPlatform p;
    p.windows = &x11::x11_windows();
    p.capture = &x11::x11_capture();
    p.engines = tesseract_engines();
    p.open_input = open_input_backend;
    p.notify = notify_in_background;
    return p;
}

}  // namespace vornik
