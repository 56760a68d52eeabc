#include "desktop/capture.h"

#include <algorithm>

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

Result<BoxPixels> PlatformCapture::capture_box(int32_t window_id, const Rect& box, bool) {
    auto whole = capture_window(window_id);
    if (!whole) return std::unexpected(whole.error());
    auto where = box_inside(box, whole->width, whole->height);
    if (!where) return std::unexpected(kEmptyBox);
    return BoxPixels{cut_out(*whole, *where), *where, whole->width, whole->height, {}};
}

Result<uint64_t> PlatformCapture::window_fingerprint(int32_t window_id) {
    auto whole = capture_window(window_id);
    if (!whole) return std::unexpected(whole.error());
    return frame_fingerprint(*whole);
}

namespace {
bool holds(const PixelRect& outer, const PixelRect& inner) {
    return inner.left >= outer.left && inner.top >= outer.top &&
           inner.left + inner.width <= outer.left + outer.width && inner.top + inner.height <= outer.top + outer.height;
}
}  // namespace

Result<Image> FrameCache::crop_current_frame(const Rect& box) {
    Instant now = clock_();
    std::erase_if(pieces_, [&](const Piece& p) { return sat_sub(now, p.at) >= kFrameCacheAge; });
    for (auto p = pieces_.rbegin(); p != pieces_.rend(); ++p) {
        // The window as that capture saw it: a box that misses it misses it now.
        auto want = box_inside(box, p->box.window_width, p->box.window_height);
        if (!want) return std::unexpected(kEmptyBox);
        if (!holds(p->box.where, *want)) continue;
        p->read = true;
        PixelRect inside{want->left - p->box.where.left, want->top - p->box.where.top, want->width, want->height};
        return cut_out(p->box.pixels, inside);
    }
    std::optional<WindowInfo> window = game_window_();
    if (!window) return std::unexpected(kGameNotOnScreen);
    const bool look = pointer_.wanted && pointer_.wanted();
    auto fresh = capture_.capture_box(window->window_id, box, look);
    if (!fresh) return std::unexpected(fresh.error());
    if (look && fresh->pointer && pointer_.seen) pointer_.seen(*fresh->pointer);
    if (pieces_.size() >= kFrameCachePieces) pieces_.erase(pieces_.begin());
    pieces_.push_back({clock_(), window->window_id, std::move(*fresh), true});
    return pieces_.back().box.pixels;
}

std::vector<PixelRect> FrameCache::parts_read(int32_t window_id) const {
    std::vector<PixelRect> parts;
    for (const Piece& p : pieces_)
        if (p.read && p.window_id == window_id && std::ranges::find(parts, p.box.where) == parts.end())
            parts.push_back(p.box.where);
    return parts;
}

void FrameCache::take_ahead(int32_t window_id, AheadAnswer answer) {
    if (answer.pointer && pointer_.seen) pointer_.seen(*answer.pointer);
    const Instant now = clock_();
    for (BoxPixels& box : answer.boxes) {
        if (pieces_.size() >= kFrameCachePieces) pieces_.erase(pieces_.begin());
        pieces_.push_back({now, window_id, std::move(box), false});
    }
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
