// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks), for pictures sent to pages.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vornik {

std::string base64_encode(std::span<const uint8_t> bytes);

}  // namespace vornik
