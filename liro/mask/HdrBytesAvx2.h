// Eight float samples to bytes at once, each exactly the byte liro::HdrByteFromTable
// (RGBByteFromHDRFloat) gives. Gathers from its tables cost more than the arithmetic on this
// hardware, so the vector form computes the curve itself and checks its own answer:
//
//   limited = the sample limited to [2^-20, 2) as the table lookup limits it (NaN, zeros and
//             negatives to 2^-20, which gives 0);
//   y       = 255 x limited^0.4547069271758437 = Scale[k] x P(m) for limited = m x 2^k,
//             m in [1, 2): Scale[k] = 255 x 2^(0.4547069271758437 k) rounded to float, P the
//             degree-6 Chebyshev interpolant of m^0.4547069271758437 on [1, 2) (relative error
//             2.1e-7), in u = 2m - 3;
//   byte    = trunc(y), or 255 from 1.0 up.
//
// y's error, from P and from rounding, is about 1.3e-4 at most, so wherever y lies more than 2^-10
// from a whole number its truncation is the table's byte. The few lanes closer than that (under 0.2 % of
// samples) are looked up in the table one by one, out of line. The exhaustive tests compare the
// result with the table lookup for all 2^32 float bit patterns.
#pragma once

#include <immintrin.h>
#include <stdint.h>

#include "decode/PowerTables.h"

namespace liro::mask {

// The table lookup for the lanes of `nearWhole` (bit l for lane l), the other lanes as given.
__m256i HdrBytesOfLanesNearWhole(__m256 limited, __m256i bytes, int nearWhole);

// The byte of each lane's sample, in the low 8 bits of its 32-bit lane (the rest zero).
inline __m256i HdrBytes(__m256 samples) {
    const __m256 lowest = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int32_t>(kHdrFirstBucket << kHdrBucketShift)));
    const __m256 highest = _mm256_castsi256_ps(
        _mm256_set1_epi32(static_cast<int32_t>(((kHdrFirstBucket + kHdrBucketCount) << kHdrBucketShift) - 1)));
    // maxps returns its second operand when the first is NaN, as `x > lowest ? x : lowest` does.
    const __m256 limited = _mm256_min_ps(_mm256_max_ps(samples, lowest), highest);
    const __m256i bits = _mm256_castps_si256(limited);
    // k + 20, 0..20 (limited holds only exponents -20..0).
    const __m256i scaleIndex = _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127 - 20));
    const __m256 m = _mm256_castsi256_ps(
        _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x007FFFFF)), _mm256_set1_epi32(0x3F800000)));
    const __m256 u = _mm256_sub_ps(_mm256_add_ps(m, m), _mm256_set1_ps(3.0f));  // exact

    // P(u) = c0 + c1 u + ... + c6 u^6, grouped in pairs to keep the dependency chain short.
    const __m256 u2 = _mm256_mul_ps(u, u);
    const __m256 u4 = _mm256_mul_ps(u2, u2);
    const __m256 c01 = _mm256_fmadd_ps(_mm256_set1_ps(0x1.7542ea964094fp-3f), u, _mm256_set1_ps(0x1.33d449f889ec2p+0f));
    const __m256 c23 = _mm256_fmadd_ps(_mm256_set1_ps(0x1.73846854c2560p-9f), u, _mm256_set1_ps(-0x1.0f64b05e85aeap-6f));
    const __m256 c45 = _mm256_fmadd_ps(_mm256_set1_ps(0x1.51ab026b57800p-13f), u, _mm256_set1_ps(-0x1.3a47f42265a00p-11f));
    const __m256 c456 = _mm256_fmadd_ps(_mm256_set1_ps(-0x1.5ef0bfc6a4000p-15f), u2, c45);
    const __m256 c0123 = _mm256_fmadd_ps(c23, u2, c01);
    const __m256 power = _mm256_fmadd_ps(c456, u4, c0123);

    // Scale[k + 20] for k = -20..0, eight at a time from three registers.
    const __m256 scale0 = _mm256_setr_ps(0x1.ddc8b8p-2f, 0x1.47670ep-1f, 0x1.c0b4e6p-1f, 0x1.337a2ap+0f,
                                         0x1.a5661cp+0f, 0x1.20c3b6p+1f, 0x1.8bc0c4p+1f, 0x1.0f30ccp+2f);
    const __m256 scale1 = _mm256_setr_ps(0x1.73aafcp+2f, 0x1.fd5f5cp+2f, 0x1.5d0c72p+3f, 0x1.de5f66p+3f,
                                         0x1.47ce50p+4f, 0x1.c1426ap+4f, 0x1.33db22p+5f, 0x1.a5eb02p+5f);
    const __m256 scale2 = _mm256_setr_ps(0x1.211ec8p+6f, 0x1.8c3d94p+6f, 0x1.0f8652p+7f, 0x1.742032p+7f,
                                         0x1.fe0000p+7f, 0.0f, 0.0f, 0.0f);
    __m256 scale = _mm256_permutevar8x32_ps(scale0, scaleIndex);
    scale = _mm256_blendv_ps(scale, _mm256_permutevar8x32_ps(scale1, scaleIndex),
                             _mm256_castsi256_ps(_mm256_cmpgt_epi32(scaleIndex, _mm256_set1_epi32(7))));
    scale = _mm256_blendv_ps(scale, _mm256_permutevar8x32_ps(scale2, scaleIndex),
                             _mm256_castsi256_ps(_mm256_cmpgt_epi32(scaleIndex, _mm256_set1_epi32(15))));
    const __m256 y = _mm256_mul_ps(scale, power);

    const __m256 atLeastOne = _mm256_cmp_ps(limited, _mm256_set1_ps(1.0f), _CMP_GE_OQ);
    const __m256 fraction = _mm256_sub_ps(y, _mm256_floor_ps(y));
    const __m256 nearWhole = _mm256_andnot_ps(
        atLeastOne, _mm256_or_ps(_mm256_cmp_ps(fraction, _mm256_set1_ps(0x1p-10f), _CMP_LT_OQ),
                                 _mm256_cmp_ps(fraction, _mm256_set1_ps(1.0f - 0x1p-10f), _CMP_GT_OQ)));
    const __m256i bytes =
        _mm256_blendv_epi8(_mm256_cvttps_epi32(y), _mm256_set1_epi32(255), _mm256_castps_si256(atLeastOne));
    const int nearLanes = _mm256_movemask_ps(nearWhole);
    if (nearLanes != 0) [[unlikely]]
        return HdrBytesOfLanesNearWhole(limited, bytes, nearLanes);
    return bytes;
}

}  // namespace liro::mask
