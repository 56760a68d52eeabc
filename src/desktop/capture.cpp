#include "desktop/capture.h"

#include "desktop/image_ops.h"
#include "desktop/text_recognition.h"

namespace vornik {

Result<Image> capture_window(PlatformCapture& capture, int32_t window_id) {
    return capture.capture_window(window_id);
}

Result<Image> capture_game_window(PlatformCapture& capture, const std::optional<WindowInfo>& game_window) {
    if (!game_window) return std::unexpected(kGameNotOnScreen);
    return capture_window(capture, game_window->window_id);
}

Result<const Image*> FrameCache::current_frame() {
    if (frame_ && sat_sub(clock_(), frame_->first) < kFrameCacheAge) return &frame_->second;
    auto fresh = capture_game_window(capture_, game_window_());
    if (!fresh) return std::unexpected(fresh.error());
    // The instant is taken once the picture is here, so slow captures still get 150 ms of use.
    frame_.emplace(clock_(), std::move(*fresh));
    return &frame_->second;
}

Result<Image> FrameCache::crop_current_frame(const Rect& box) {
    auto frame = current_frame();
    if (!frame) return std::unexpected(frame.error());
    auto crop = crop_box(**frame, box);
    if (!crop) return std::unexpected(kEmptyBox);
    return std::move(*crop);
}

Result<std::vector<TextItem>> read_box_text(FrameCache& frames, TextEngine& engine, const Rect& box) {
    auto crop = frames.crop_current_frame(box);
    if (!crop) return std::unexpected(crop.error());
    auto result = recognize_text(engine, *crop);
    if (!result) return std::unexpected(result.error());
    return std::move(result->items);
}

Result<std::array<uint8_t, 3>> box_mean_color(FrameCache& frames, const Rect& box) {
    auto crop = frames.crop_current_frame(box);
    if (!crop) return std::unexpected(crop.error());
    auto px = read_pixels(*crop, 1, 1);
    if (!px) return std::unexpected(kNoPixels);
    return std::array<uint8_t, 3>{(*px)[0], (*px)[1], (*px)[2]};
}

Result<std::vector<uint8_t>> box_thumbnail_rgb(FrameCache& frames, const Rect& box) {
    auto crop = frames.crop_current_frame(box);
    if (!crop) return std::unexpected(crop.error());
    auto px = read_pixels(*crop, kThumbWidth, kThumbHeight);
    if (!px) return std::unexpected(kNoPixels);
    std::vector<uint8_t> rgb;
    rgb.reserve(kThumbBytes);
    for (size_t i = 0; i < px->size(); i += 4) rgb.insert(rgb.end(), px->begin() + ptrdiff_t(i), px->begin() + ptrdiff_t(i) + 3);
    return rgb;
}

}  // namespace vornik
