// A picture in memory: RGBA, 8 bits per channel, rows packed without padding, origin top left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vornik {

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes

    Image() = default;
    Image(uint32_t w, uint32_t h) : width(w), height(h), rgba(size_t{w} * h * 4, 0) {}

    bool empty() const { return width == 0 || height == 0; }
    uint8_t* pixel(uint32_t x, uint32_t y) { return rgba.data() + (size_t{y} * width + x) * 4; }
    const uint8_t* pixel(uint32_t x, uint32_t y) const {
        return rgba.data() + (size_t{y} * width + x) * 4;
    }
};

}  // namespace vornik
