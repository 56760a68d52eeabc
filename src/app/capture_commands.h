// The commands that look at the target's window for the pages: read_box, frame, thumb_box,
// color_box, find_text and check_cond. Each body blocks (capture, recognition): the handler
// runs it on the blocking pool. Each makes a host of its own and drops it before it answers;
// none touches a run or posts input.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell.h"
#include "core/json.h"
#include "core/recipe.h"
#include "desktop/image.h"
#include "desktop/mac_host.h"
#include "desktop/tap_state.h"

namespace vornik::app {

inline constexpr const char* kCouldNotEncodeCrop = "Couldn’t encode the crop";
inline constexpr const char* kCouldNotEncodeFrame = "Couldn’t encode the frame";

// What a capture command takes from the application state when it is called.
struct CaptureRequest {
    std::vector<std::string> names;  // target_names: the current target name
    std::shared_ptr<TapState> tap;
    HostPlatform platform;           // the desktop's services (desktop_host_platform())
    // The picture as a JPEG file, nothing when it cannot be encoded (vornik::encode_jpeg).
    std::function<std::optional<std::vector<uint8_t>>(const Image&)> encode_jpeg;
};

// The box commands answer "Empty box" for a box that is not finite or has no area.
CallResult read_box_command(const CaptureRequest& request, const Rect& rect);
CallResult frame_command(const CaptureRequest& request);
CallResult thumb_box_command(const CaptureRequest& request, const Rect& rect);
CallResult color_box_command(const CaptureRequest& request, const Rect& rect);
CallResult find_text_command(const CaptureRequest& request, const Rect& rect, std::string_view text);
// Never a failure: a condition that cannot be checked now answers null.
CallResult check_cond_command(const CaptureRequest& request, const Recipe& recipe, const Cond& cond);

// Runs `work` on the shell's blocking pool and answers the call with its result; work that
// ends abnormally (an exception) is rejected with its description.
void respond_from_blocking_pool(Shell& shell, Responder respond, std::function<CallResult()> work);

// A 32-bit float as the JSON number of its shortest text (0.9f is written 0.9, not
// 0.8999999761581421); null when not finite.
json::Value float_value(float f);

}  // namespace vornik::app
