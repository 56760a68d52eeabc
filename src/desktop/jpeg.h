// JPEG encoding of captured pictures, for the pages. The encoder is a platform library
// (TurboJPEG on Linux, in src/desktop/x11/jpeg_turbo.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "desktop/image.h"

namespace vornik {

// The picture as a JPEG file at the encoder's default quality; nothing when it cannot be encoded.
std::optional<std::vector<uint8_t>> encode_jpeg(const Image& picture);

}  // namespace vornik
