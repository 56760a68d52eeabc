#include "desktop/image_ops.h"

#include <algorithm>
#include <cmath>

namespace vornik {
namespace {

// Larger than any picture side, small enough that pixel arithmetic cannot overflow.
constexpr double kPixelLimit = 1e12;

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

int64_t clamp_to_pixels(double v) { return int64_t(std::clamp(v, -kPixelLimit, kPixelLimit)); }

}  // namespace

std::vector<std::vector<AreaTap>> area_taps(uint32_t in, uint32_t out) {
    std::vector<std::vector<AreaTap>> taps(out);
    double scale = double(in) / double(out);
    for (uint32_t i = 0; i < out; ++i) {
        double from = i * scale, to = (i + 1) * scale;
        auto first = uint32_t(std::floor(from));
        auto last = std::min(in, uint32_t(std::ceil(to)));
        for (uint32_t s = first; s < last; ++s) {
            double cover = std::min(to, double(s + 1)) - std::max(from, double(s));
            if (cover > 0) taps[i].push_back({s, cover / scale});
        }
    }
    return taps;
}

std::optional<PixelRect> box_to_pixels(const Rect& box, uint32_t width, uint32_t height) {
    if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.w) || !std::isfinite(box.h))
        return std::nullopt;
    PixelRect r;
    r.left = clamp_to_pixels(std::floor(box.x * width));
    r.top = clamp_to_pixels(std::floor(box.y * height));
    r.width = std::max<int64_t>(clamp_to_pixels(std::ceil(box.w * width)), 1);
    r.height = std::max<int64_t>(clamp_to_pixels(std::ceil(box.h * height)), 1);
    return r;
}

std::optional<PixelRect> box_inside(const Rect& box, uint32_t width, uint32_t height) {
    auto r = box_to_pixels(box, width, height);
    if (!r) return std::nullopt;
    int64_t left = std::max<int64_t>(r->left, 0), top = std::max<int64_t>(r->top, 0);
    int64_t right = std::min<int64_t>(r->left + r->width, width);
    int64_t bottom = std::min<int64_t>(r->top + r->height, height);
    if (right <= left || bottom <= top) return std::nullopt;
    return PixelRect{left, top, right - left, bottom - top};
}

Image cut_out(const Image& picture, const PixelRect& part) {
    Image out(uint32_t(part.width), uint32_t(part.height));
    for (uint32_t y = 0; y < out.height; ++y)
        std::copy_n(picture.pixel(uint32_t(part.left), uint32_t(part.top) + y), size_t(out.width) * 4, out.pixel(0, y));
    return out;
}

std::optional<Image> crop_box(const Image& picture, const Rect& box) {
    auto r = box_inside(box, picture.width, picture.height);
    if (!r) return std::nullopt;
    return cut_out(picture, *r);
}

std::optional<std::vector<uint8_t>> read_pixels(const Image& picture, uint32_t width, uint32_t height) {
    if (picture.empty() || width == 0 || height == 0) return std::nullopt;
    return area_average(picture.width, picture.height, width, height, 4,
                        [&](uint32_t x, uint32_t y, uint8_t* p) { std::copy_n(picture.pixel(x, y), 4, p); });
}

uint64_t fingerprint_of_small(const std::vector<uint8_t>& small) {
    uint64_t h = kFnvOffset;
    for (size_t i = 0; i + 3 < small.size(); i += 4) {
        // (r + g + b) * 21846 >> 20 maps 0..765 onto the levels 0..15.
        uint64_t v = (uint64_t(small[i]) + small[i + 1] + small[i + 2]) * 21846u >> 20;
        h = (h ^ v) * kFnvPrime;
    }
    return h;
}

uint64_t frame_fingerprint(const Image& picture) {
    if (picture.empty()) return 0;
    return frame_fingerprint_of(picture.width, picture.height,
                                [&](uint32_t x, uint32_t y, uint8_t* p) { std::copy_n(picture.pixel(x, y), 4, p); });
}

}  // namespace vornik
