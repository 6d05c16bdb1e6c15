// Eight float samples to bytes at once, exactly as liro::HdrByteFromTable (RGBByteFromHDRFloat)
// turns one: limit to the buckets' range (NaN, zeros and negatives to the lowest value), look up
// the bucket's first byte, add one when the sample reaches the next threshold.
//
// The bucket table holds bytes and AVX2 gathers whole 32-bit words, so each lane gathers the
// aligned word that holds its byte and shifts the byte down. That never reads past the table: it
// is a whole number of words long and, like every global array of 16 bytes or more on x86-64,
// starts on a 16-byte boundary (IsHdrBucketTableWordAligned checks it; without it the fast rows
// are not taken).
#pragma once

#include <immintrin.h>
#include <stdint.h>

#include "decode/PowerTables.h"

namespace liro::mask {

static_assert(kHdrBucketCount % 4 == 0, "the bucket table is gathered by whole words");

inline bool IsHdrBucketTableWordAligned() { return (reinterpret_cast<uintptr_t>(HdrByteOfBucket) & 3) == 0; }

// The byte of each lane's sample, in the low 8 bits of its 32-bit lane (the rest zero).
inline __m256i HdrBytesFromTable(__m256 samples) {
    const __m256 lowest = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int32_t>(kHdrFirstBucket << kHdrBucketShift)));
    const __m256 highest = _mm256_castsi256_ps(
        _mm256_set1_epi32(static_cast<int32_t>(((kHdrFirstBucket + kHdrBucketCount) << kHdrBucketShift) - 1)));
    // maxps returns its second operand when the first is NaN, as `x > lowest ? x : lowest` does.
    const __m256 limited = _mm256_min_ps(_mm256_max_ps(samples, lowest), highest);
    const __m256i bucket = _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(limited), kHdrBucketShift),
                                            _mm256_set1_epi32(static_cast<int32_t>(kHdrFirstBucket)));
    const __m256i word = _mm256_i32gather_epi32(reinterpret_cast<const int*>(HdrByteOfBucket),
                                                _mm256_andnot_si256(_mm256_set1_epi32(3), bucket), 1);
    const __m256i byteShift = _mm256_slli_epi32(_mm256_and_si256(bucket, _mm256_set1_epi32(3)), 3);
    const __m256i first = _mm256_and_si256(_mm256_srlv_epi32(word, byteShift), _mm256_set1_epi32(0xFF));
    const __m256 next = _mm256_i32gather_ps(HdrByteThresholds, _mm256_add_epi32(first, _mm256_set1_epi32(1)), 4);
    // The comparison gives -1 in each lane that reaches the next threshold.
    return _mm256_sub_epi32(first, _mm256_castps_si256(_mm256_cmp_ps(limited, next, _CMP_GE_OQ)));
}

}  // namespace liro::mask
