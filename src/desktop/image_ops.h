// Cutting boxes out of captured frames and drawing pictures small (colours, thumbnails,
// fingerprints). Pure functions on Image.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/recipe.h"
#include "desktop/image.h"

namespace vornik {

// A box in pixels; left and top may lie outside the picture.
struct PixelRect {
    int64_t left = 0, top = 0;
    int64_t width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

// A box in window fractions as pixels of a W x H picture: floor for the corner, ceiling for the
// size, at least one pixel each way. Nothing for a box that is not finite.
std::optional<PixelRect> box_to_pixels(const Rect& box, uint32_t width, uint32_t height);

// The pixels of a W x H picture that the box covers: box_to_pixels cut to the picture. Nothing
// when the box misses it.
std::optional<PixelRect> box_inside(const Rect& box, uint32_t width, uint32_t height);

// The part of the picture inside the box; nothing when the box misses the picture.
std::optional<Image> crop_box(const Image& picture, const Rect& box);

// The pixels of `part` (which lies inside the picture) as a picture of their own.
Image cut_out(const Image& picture, const PixelRect& part);

// The picture drawn into W x H pixels, each the average of the area it covers: RGBA, rows top
// to bottom, W * 4 bytes a row. Nothing for an empty picture or an empty size.
std::optional<std::vector<uint8_t>> read_pixels(const Image& picture, uint32_t width, uint32_t height);

// The frame fingerprint: FNV-1a over one 4-bit brightness per pixel of the picture drawn at
// 16 x 9. 0 means none (an empty picture).
uint64_t frame_fingerprint(const Image& picture);

}  // namespace vornik
