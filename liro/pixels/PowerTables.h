// Powers without a power function: both curves of the decoder that need SLEEF's Sleef_pow_u10 are
// monotone maps from a real number to a byte, so each is held as the smallest value reaching every
// byte (Thresholds[v], v = 1..255). The tables are computed with Sleef_pow_u10 itself when the
// library is built (tools/power_tables writes them into the build tree), so the library calls no
// power and imports nothing.
//
// A value is placed by the bits of its exponent and its top 7 mantissa bits (a bucket). Neither
// curve changes by a whole byte within a bucket (the generator checks that every bucket holds at
// most one threshold), so the bucket's first byte and one comparison with the next threshold give
// the byte exactly. Values are first limited to the buckets' range, whose lowest value gives 0 and
// whose highest gives 255, so the lookup has no branch: pseudo-random samples cost what smooth
// ones do. Thresholds[256] is +inf, the "next threshold" of the buckets that already give 255.
#pragma once

#include <stdint.h>

namespace liro {

// RGBByteFromHDRFloat: trunc(Sleef_pow_u10((double)x, 0.4547069271758437) * 255.0) inside (0, 1),
// 255 from 1.0 up (HdrByteThresholds[255] is 1.0), 0 at and below zero and for NaN. Buckets cover
// the floats from 2^-20 up to 2.0.
inline constexpr int kHdrBucketShift = 16;
inline constexpr uint32_t kHdrFirstBucket = 0x35800000u >> kHdrBucketShift;  // 2^-20
inline constexpr uint32_t kHdrBucketCount = (0x40000000u >> kHdrBucketShift) - kHdrFirstBucket;
extern const float HdrByteThresholds[257];
extern const uint8_t HdrByteOfBucket[kHdrBucketCount];

// The sRGB transfer of Lab rows: v' = 1.055 * Sleef_pow_u10(v, 0.4166666666666667) - 0.055 for
// v > 0.0031308, else 12.92 * v; the byte is trunc(v' * 256.0) limited to 0..255.
// Buckets cover the doubles from 2^-13 up to 1.0.
inline constexpr int kSrgbBucketShift = 45;
inline constexpr uint64_t kSrgbFirstBucket = 0x3F20000000000000ull >> kSrgbBucketShift;  // 2^-13
inline constexpr uint64_t kSrgbBucketCount = (0x3FF0000000000000ull >> kSrgbBucketShift) - kSrgbFirstBucket;
extern const double SrgbByteThresholds[257];
extern const uint8_t SrgbByteOfBucket[kSrgbBucketCount];

// The vector lookups (PowerTableVectors.h) read one entry per value: the bucket's first byte from
// bit kHdrEntryFirstShift (kSrgbEntryFirstShift) on, and below it the low kHdrBucketShift
// (kSrgbBucketShift) bits of the next threshold's bit pattern when that threshold lies in the
// bucket, else 2^kHdrBucketShift (2^kSrgbBucketShift). Within a bucket the values order like
// those low bits, so a value reaches the threshold exactly when its low bits reach the entry's,
// which the power of two never is.
inline constexpr int kHdrEntryFirstShift = 24;
inline constexpr int kSrgbEntryFirstShift = 56;
extern const uint32_t HdrBucketEntries[kHdrBucketCount];
extern const uint64_t SrgbBucketEntries[kSrgbBucketCount];

inline uint8_t HdrByteFromTable(float x) {
    constexpr float lowest = __builtin_bit_cast(float, kHdrFirstBucket << kHdrBucketShift);
    constexpr float highest = __builtin_bit_cast(float, ((kHdrFirstBucket + kHdrBucketCount) << kHdrBucketShift) - 1);
    const float atLeastLowest = x > lowest ? x : lowest;  // NaN, zeros and negatives become `lowest`
    const float limited = atLeastLowest < highest ? atLeastLowest : highest;
    const uint32_t bucket = __builtin_bit_cast(uint32_t, limited) >> kHdrBucketShift;
    const uint8_t first = HdrByteOfBucket[bucket - kHdrFirstBucket];
    return static_cast<uint8_t>(first + (limited >= HdrByteThresholds[first + 1] ? 1 : 0));
}

// Limited on the bits, which for doubles order like the numbers (negative ones below every
// positive one as signed integers), so that the compiler keeps it free of branches; Lab's values
// are never NaN.
inline uint8_t SrgbByteFromTable(double v) {
    constexpr int64_t lowestBits = static_cast<int64_t>(kSrgbFirstBucket << kSrgbBucketShift);
    constexpr int64_t highestBits =
        static_cast<int64_t>(((kSrgbFirstBucket + kSrgbBucketCount) << kSrgbBucketShift) - 1);
    const int64_t bits = __builtin_bit_cast(int64_t, v);
    const int64_t atLeastLowest = bits < lowestBits ? lowestBits : bits;
    const int64_t limitedBits = atLeastLowest > highestBits ? highestBits : atLeastLowest;
    const double limited = __builtin_bit_cast(double, limitedBits);
    const uint8_t first = SrgbByteOfBucket[(static_cast<uint64_t>(limitedBits) >> kSrgbBucketShift) - kSrgbFirstBucket];
    return static_cast<uint8_t>(first + (limited >= SrgbByteThresholds[first + 1] ? 1 : 0));
}

}  // namespace liro
