// Products of sizes the file controls (sides, bytes per sample, channel, row and layer counts),
// multiplied with a check as stb_image's mul2sizes_valid does: every such product the reader
// forms goes through MultiplySizes, so none can wrap, whatever a document claims and whether or
// not its sizes went through the reader's checks (tests and benchmarks build documents by hand).
//
// Within the format's limits (Limits.h) none comes near: the largest, the composite's bytes in
// the file, is at most 56 channels x 300000 rows x 300000 samples x 4 bytes = 2.0e13 < 2^45.
#pragma once

#include <cstdint>
#include <optional>

#include "Limits.h"

namespace liro::psd {

// a * b, or nothing when the product does not fit in 64 bits.
constexpr std::optional<uint64_t> MultiplySizes(uint64_t a, uint64_t b) {
    uint64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
    return product;
}

// The bound the comment above states, and that size_t holds it.
static_assert(uint64_t{kMaxDocumentChannels} * kPsbMaxSide * kPsbMaxSide * 4 < (uint64_t{1} << 45));
static_assert(sizeof(size_t) == sizeof(uint64_t), "the reader addresses planes with 64-bit sizes");

}  // namespace liro::psd
