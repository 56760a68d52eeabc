// One hexadecimal digit's value, for the decoders of addresses, escapes and saved pictures.
#pragma once

namespace vornik {

// 0 to 15, or -1 when `c` is no hexadecimal digit (either case).
constexpr int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace vornik
