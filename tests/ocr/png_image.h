// Reads a PNG file into an RGBA image through Leptonica; shared by the recognition tests and the
// game-text set benchmark.
#pragma once

#include <fmt/format.h>
#include <leptonica/allheaders.h>

#include <cstddef>
#include <string>

#include "core/host.h"
#include "desktop/image.h"

namespace vornik::testing {

inline Result<Image> read_png(const std::string& path) {
    PIX* raw = pixRead(path.c_str());
    if (!raw) return std::unexpected(fmt::format("cannot read {}", path));
    PIX* rgb = pixConvertTo32(raw);
    pixDestroy(&raw);
    if (!rgb) return std::unexpected(fmt::format("cannot convert {}", path));
    Image img(static_cast<uint32_t>(pixGetWidth(rgb)), static_cast<uint32_t>(pixGetHeight(rgb)));
    const l_uint32* data = pixGetData(rgb);
    const auto wpl = static_cast<size_t>(pixGetWpl(rgb));
    for (uint32_t y = 0; y < img.height; ++y) {
        for (uint32_t x = 0; x < img.width; ++x) {
            const l_uint32 word = data[y * wpl + x];
            uint8_t* p = img.pixel(x, y);
            p[0] = static_cast<uint8_t>(word >> 24);
            p[1] = static_cast<uint8_t>(word >> 16);
            p[2] = static_cast<uint8_t>(word >> 8);
            p[3] = 255;
        }
    }
    pixDestroy(&rgb);
    return img;
}

}  // namespace vornik::testing
