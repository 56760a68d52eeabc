// Run time: instants and durations in microseconds on one monotonic clock.
// A recipe's milliseconds go up to 2^64-1, so every sum and product saturates.
#pragma once

#include <cstdint>
#include <limits>

namespace vornik {

using Instant = uint64_t;   // microseconds since the process-wide clock origin
using Duration = uint64_t;  // microseconds

inline constexpr Duration kForever = std::numeric_limits<uint64_t>::max();

constexpr uint64_t sat_add(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? kForever : r;
}
constexpr uint64_t sat_sub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }
constexpr uint64_t sat_mul(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? kForever : r;
}
constexpr Duration from_ms(uint64_t ms) { return sat_mul(ms, 1000); }
constexpr Duration from_s(uint64_t s) { return sat_mul(s, 1000000); }
constexpr uint64_t to_ms(Duration d) { return d / 1000; }
constexpr uint64_t to_s(Duration d) { return d / 1000000; }

}  // namespace vornik
