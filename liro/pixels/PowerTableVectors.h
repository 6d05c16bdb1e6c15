// The lookups of PowerTables.h on eight floats (four doubles) at once, through the bucket entries:
// one gather per value instead of two dependent lookups. Each gives exactly the byte of its scalar
// form for every input (the exhaustive tests run all 2^32 floats).
#pragma once

#include <immintrin.h>
#include <stdint.h>

#include "pixels/PowerTables.h"

namespace liro::rows {

// HdrByteFromTable on eight floats: the bytes in the low byte of each 32-bit element.
inline __m256i HdrBytesFromTable(__m256 x) {
    const __m256 lowest = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int32_t>(kHdrFirstBucket << kHdrBucketShift)));
    const __m256 highest = _mm256_castsi256_ps(
        _mm256_set1_epi32(static_cast<int32_t>(((kHdrFirstBucket + kHdrBucketCount) << kHdrBucketShift) - 1)));
    // max(x, lowest) is x > lowest ? x : lowest, NaN included; min(a, highest) is a < highest ? a : highest.
    const __m256i limited = _mm256_castps_si256(_mm256_min_ps(_mm256_max_ps(x, lowest), highest));
    const __m256i bucket =
        _mm256_sub_epi32(_mm256_srli_epi32(limited, kHdrBucketShift), _mm256_set1_epi32(static_cast<int32_t>(kHdrFirstBucket)));
    const __m256i entry = _mm256_i32gather_epi32(reinterpret_cast<const int*>(HdrBucketEntries), bucket, 4);
    const __m256i lowBits = _mm256_set1_epi32((1 << kHdrBucketShift) - 1);
    const __m256i threshold = _mm256_and_si256(entry, _mm256_set1_epi32((2 << kHdrBucketShift) - 1));
    // low bits >= threshold, as low bits > threshold - 1 (both far from the sign bit).
    const __m256i reached = _mm256_cmpgt_epi32(_mm256_and_si256(limited, lowBits), _mm256_sub_epi32(threshold, _mm256_set1_epi32(1)));
    return _mm256_sub_epi32(_mm256_srli_epi32(entry, kHdrEntryFirstShift), reached);
}

// SrgbByteFromTable on four doubles: the bytes in the low byte of each 64-bit element. Limited on
// the bits as signed integers, as the scalar form does.
inline __m256i SrgbBytesFromTable(__m256d v) {
    const __m256i lowest = _mm256_set1_epi64x(static_cast<int64_t>(kSrgbFirstBucket << kSrgbBucketShift));
    const __m256i highest =
        _mm256_set1_epi64x(static_cast<int64_t>(((kSrgbFirstBucket + kSrgbBucketCount) << kSrgbBucketShift) - 1));
    const __m256i bits = _mm256_castpd_si256(v);
    const __m256i atLeastLowest = _mm256_blendv_epi8(bits, lowest, _mm256_cmpgt_epi64(lowest, bits));
    const __m256i limited = _mm256_blendv_epi8(atLeastLowest, highest, _mm256_cmpgt_epi64(atLeastLowest, highest));
    const __m256i bucket = _mm256_sub_epi64(_mm256_srli_epi64(limited, kSrgbBucketShift),
                                            _mm256_set1_epi64x(static_cast<int64_t>(kSrgbFirstBucket)));
    // The masked form, with a defined source, for every lane.
    const __m256i entry = _mm256_mask_i64gather_epi64(_mm256_setzero_si256(), reinterpret_cast<const long long*>(SrgbBucketEntries),
                                                      bucket, _mm256_set1_epi64x(-1), 8);
    const __m256i lowBits = _mm256_set1_epi64x((int64_t{1} << kSrgbBucketShift) - 1);
    const __m256i threshold = _mm256_and_si256(entry, _mm256_set1_epi64x((int64_t{2} << kSrgbBucketShift) - 1));
    const __m256i reached = _mm256_cmpgt_epi64(_mm256_and_si256(limited, lowBits), _mm256_sub_epi64(threshold, _mm256_set1_epi64x(1)));
    return _mm256_sub_epi64(_mm256_srli_epi64(entry, kSrgbEntryFirstShift), reached);
}

}  // namespace liro::rows
