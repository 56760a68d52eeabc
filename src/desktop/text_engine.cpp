#include "desktop/text_engine.h"

#include <algorithm>
#include <cmath>

namespace vornik {

Image draw_scaled(const Image& src, PixelSize to) {
    Image out(to.width, to.height);
    if (src.empty() || out.empty()) return out;
    const double sx = static_cast<double>(src.width) / to.width;
    const double sy = static_cast<double>(src.height) / to.height;
    for (uint32_t y = 0; y < to.height; ++y) {
        const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, static_cast<double>(src.height - 1));
        const auto y0 = static_cast<uint32_t>(fy);
        const uint32_t y1 = std::min(y0 + 1, src.height - 1);
        const double wy = fy - y0;
        for (uint32_t x = 0; x < to.width; ++x) {
            const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, static_cast<double>(src.width - 1));
            const auto x0 = static_cast<uint32_t>(fx);
            const uint32_t x1 = std::min(x0 + 1, src.width - 1);
            const double wx = fx - x0;
            const uint8_t* a = src.pixel(x0, y0);
            const uint8_t* b = src.pixel(x1, y0);
            const uint8_t* c = src.pixel(x0, y1);
            const uint8_t* d = src.pixel(x1, y1);
            uint8_t* o = out.pixel(x, y);
            for (int ch = 0; ch < 4; ++ch) {
                const double top = a[ch] + (b[ch] - a[ch]) * wx;
                const double bottom = c[ch] + (d[ch] - c[ch]) * wx;
                o[ch] = static_cast<uint8_t>(top + (bottom - top) * wy + 0.5);
            }
        }
    }
    return out;
}

Result<std::vector<RecognizedLine>> TextEngine::recognize_drawn(const Image& picture, PixelSize size,
                                                                bool cpu_only) {
    if (size.width == picture.width && size.height == picture.height) return recognize(picture, cpu_only);
    return recognize(draw_scaled(picture, size), cpu_only);
}

}  // namespace vornik
