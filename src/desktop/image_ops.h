// Cutting boxes out of captured frames and drawing pictures small (colours, thumbnails,
// fingerprints). Pure functions on Image.
#pragma once

#include <algorithm>
#include <cmath>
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

// For each of `out` target pixels, the source pixels it covers and how much of each.
struct AreaTap {
    uint32_t src;
    double weight;
};
std::vector<std::vector<AreaTap>> area_taps(uint32_t in, uint32_t out);

// read_pixels of a W x H picture whose pixels `pixel(x, y, rgba)` gives, for the first
// `channels` channels only (the others are 0): the same sums in the same order, so the same
// bytes. Lets a capture draw pixels small straight from the server's buffer.
template <class Pixel>
std::vector<uint8_t> area_average(uint32_t in_width, uint32_t in_height, uint32_t width, uint32_t height,
                                  int channels, Pixel&& pixel) {
    auto xs = area_taps(in_width, width), ys = area_taps(in_height, height);
    std::vector<uint8_t> out(size_t(width) * height * 4);
    // Columns first: each target column's average over every source row.
    std::vector<double> columns(size_t(in_height) * width * 4);
    for (uint32_t sy = 0; sy < in_height; ++sy) {
        for (uint32_t tx = 0; tx < width; ++tx) {
            double acc[4] = {};
            for (const AreaTap& t : xs[tx]) {
                uint8_t p[4];
                pixel(t.src, sy, p);
                for (int c = 0; c < channels; ++c) acc[c] += p[c] * t.weight;
            }
            std::copy_n(acc, 4, &columns[(size_t(sy) * width + tx) * 4]);
        }
    }
    for (uint32_t ty = 0; ty < height; ++ty) {
        for (uint32_t tx = 0; tx < width; ++tx) {
            double acc[4] = {};
            for (const AreaTap& t : ys[ty])
                for (int c = 0; c < channels; ++c)
                    acc[c] += columns[(size_t(t.src) * width + tx) * 4 + size_t(c)] * t.weight;
            for (int c = 0; c < 4; ++c)
                out[(size_t(ty) * width + tx) * 4 + size_t(c)] = uint8_t(std::clamp(std::lround(acc[c]), 0L, 255L));
        }
    }
    return out;
}

inline constexpr uint32_t kFingerprintWidth = 16;
inline constexpr uint32_t kFingerprintHeight = 9;
// The fingerprint of the picture already drawn at 16 x 9 (RGBA).
uint64_t fingerprint_of_small(const std::vector<uint8_t>& small);
// The frame fingerprint of a W x H picture whose pixels `pixel(x, y, rgba)` gives (alpha
// unused): equal to frame_fingerprint of that picture.
template <class Pixel>
uint64_t frame_fingerprint_of(uint32_t width, uint32_t height, Pixel&& pixel) {
    if (width == 0 || height == 0) return 0;
    return fingerprint_of_small(area_average(width, height, kFingerprintWidth, kFingerprintHeight, 3, pixel));
}

}  // namespace vornik
