// The divisions of MaskDivision.h on eight 32-bit lanes at once, with the same multipliers and
// shifts: each lane equals DivideBy255 or DivideBy65025 of its product.
#pragma once

#include <immintrin.h>

namespace liro::mask {

// floor(a x m / 255) per lane, for lanes a, m in 0..255: the low 32 bits of the product times
// 65794, shifted right by 24.
inline __m256i ScaleByOneMask(__m256i alpha, __m256i mask) {
    const __m256i product = _mm256_mullo_epi32(alpha, mask);
    return _mm256_srli_epi32(_mm256_mullo_epi32(product, _mm256_set1_epi32(65794)), 24);
}

// floor(a x m2 x m1 / 65025) per lane, for lanes in 0..255: one division of the triple product,
// (p x 16909061) >> 40 in 64 bits, done on the even lanes and then on the odd ones.
inline __m256i ScaleByTwoMasks(__m256i alpha, __m256i mask2, __m256i mask1) {
    const __m256i product = _mm256_mullo_epi32(_mm256_mullo_epi32(alpha, mask2), mask1);
    const __m256i multiplier = _mm256_set1_epi32(16909061);
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(product, multiplier), 40);
    const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(product, 32), multiplier), 40);
    return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
}

}  // namespace liro::mask
