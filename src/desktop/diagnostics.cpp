#include "desktop/diagnostics.h"

#include <fmt/format.h>

#include "desktop/windows.h"

namespace vornik {

std::string diagnostics_text(PlatformWindows& platform) {
    ProcessFacts self = platform.own_process();
    Permissions p = check_permissions(platform);
    std::optional<int32_t> front = front_app_pid(platform);
    return fmt::format(
        "pid {}, responsible {}\nexe {}\n"
        "Permissions {{ accessibility: {}, input_monitoring: {}, screen_recording: {} }}\n"
        "post events {}\nfront pid {}\n",
        self.pid, self.responsible_pid, self.exe, p.accessibility, p.input_monitoring, p.screen_recording,
        platform.can_post_events(), front ? fmt::format("Some({})", *front) : std::string("None"));
}

}  // namespace vornik
