// The divisions of mask application, done by multiplication and shift. Each equals the integer
// division it replaces, rounding down, over the whole range its operands can produce (a unit
// test runs every value).
#pragma once

#include <stdint.h>

namespace liro::mask {

inline constexpr uint32_t kMaxMaskProduct = 255u * 255u;             // alpha x one mask value
inline constexpr uint32_t kMaxTwoMaskProduct = 255u * 255u * 255u;  // alpha x both mask values

// floor(product / 255) for product in 0 .. 65025: the low 32 bits of product x 65794, shifted
// right by 24 (the largest product, 65025 x 65794, still fits 32 bits).
constexpr uint8_t DivideBy255(uint32_t product) { return static_cast<uint8_t>((product * 65794u) >> 24); }

// floor(product / 65025) for product in 0 .. 255^3: one division of the triple product, not two
// successive divisions by 255, which would round down twice.
constexpr uint8_t DivideBy65025(uint32_t product) {
    return static_cast<uint8_t>((static_cast<uint64_t>(product) * 16909061u) >> 40);
}

}  // namespace liro::mask
