#include "desktop/image_ops.h"

#include <algorithm>
#include <cmath>

namespace vornik {
namespace {

// Larger than any picture side, small enough that pixel arithmetic cannot overflow.
constexpr double kPixelLimit = 1e12;

constexpr uint32_t kFingerprintWidth = 16;
constexpr uint32_t kFingerprintHeight = 9;
constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

int64_t clamp_to_pixels(double v) { return int64_t(std::clamp(v, -kPixelLimit, kPixelLimit)); }

// For each of `out` target pixels, the source pixels it covers and how much of each.
struct Tap {
    uint32_t src;
    double weight;
};
std::vector<std::vector<Tap>> area_taps(uint32_t in, uint32_t out) {
    std::vector<std::vector<Tap>> taps(out);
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

}  // namespace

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
    auto xs = area_taps(picture.width, width), ys = area_taps(picture.height, height);
    std::vector<uint8_t> out(size_t(width) * height * 4);
    // Columns first: each target column's average over every source row.
    std::vector<double> columns(size_t(picture.height) * width * 4);
    for (uint32_t sy = 0; sy < picture.height; ++sy) {
        for (uint32_t tx = 0; tx < width; ++tx) {
            double acc[4] = {};
            for (const Tap& t : xs[tx]) {
                const uint8_t* p = picture.pixel(t.src, sy);
                for (int c = 0; c < 4; ++c) acc[c] += p[c] * t.weight;
            }
            std::copy_n(acc, 4, &columns[(size_t(sy) * width + tx) * 4]);
        }
    }
    for (uint32_t ty = 0; ty < height; ++ty) {
        for (uint32_t tx = 0; tx < width; ++tx) {
            double acc[4] = {};
            for (const Tap& t : ys[ty])
                for (int c = 0; c < 4; ++c) acc[c] += columns[(size_t(t.src) * width + tx) * 4 + size_t(c)] * t.weight;
            for (int c = 0; c < 4; ++c)
                out[(size_t(ty) * width + tx) * 4 + size_t(c)] = uint8_t(std::clamp(std::lround(acc[c]), 0L, 255L));
        }
    }
    return out;
}

uint64_t frame_fingerprint(const Image& picture) {
    auto px = read_pixels(picture, kFingerprintWidth, kFingerprintHeight);
    if (!px) return 0;
    uint64_t h = kFnvOffset;
    for (size_t i = 0; i < px->size(); i += 4) {
        // (r + g + b) * 21846 >> 20 maps 0..765 onto the levels 0..15.
        uint64_t v = (uint64_t((*px)[i]) + (*px)[i + 1] + (*px)[i + 2]) * 21846u >> 20;
        h = (h ^ v) * kFnvPrime;
    }
    return h;
}

}  // namespace vornik
