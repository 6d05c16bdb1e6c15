// AVX2 loops over eight pixels or mask values at a time, with a scalar tail that does the same
// arithmetic one element at a time. Every load stays inside the bytes the checked loop reads: a
// 16-bit sample is loaded whole from the byte before the one read, which the run starts with.
// 32-bit samples become bytes through the decoder's vector form of RGBByteFromHDRFloat, one
// gather of the bucket entries per eight samples.
#include "mask/AlphaMaskRowKernels.h"

#include <immintrin.h>

#include "mask/MaskDivision.h"
#include "mask/MaskProductsAvx2.h"
#include "pixels/PowerTableVectors.h"
#include "pixels/PowerTables.h"

namespace liro::mask {
namespace {

// Depth 0 stands for "no transparency channel": every sample is 255.
template <int Depth>
inline __m256i LoadEightSamples(const uint8_t* samples, int32_t k) {
    if constexpr (Depth == 0) {
        return _mm256_set1_epi32(255);
    } else if constexpr (Depth == 1) {
        return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + k)));
    } else if constexpr (Depth == 2) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples - 1 + 2 * k));
        return _mm256_srli_epi32(_mm256_cvtepu16_epi32(words), 8);
    } else {
        return rows::HdrBytesFromTable(_mm256_loadu_ps(reinterpret_cast<const float*>(samples) + k));
    }
}

template <int Depth>
inline uint32_t LoadSample(const uint8_t* samples, int32_t k) {
    if constexpr (Depth == 0) {
        return 255;
    } else if constexpr (Depth == 4) {
        float sample;
        __builtin_memcpy(&sample, samples + 4 * k, sizeof sample);
        return HdrByteFromTable(sample);
    } else {
        return samples[Depth * k];
    }
}

inline __m256i LoadEightValues(const uint8_t* values, int32_t j) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values + j)));
}

// The low byte of each 32-bit lane, packed into 8 bytes.
inline void StoreEightBytes(uint8_t* destination, __m256i lanes) {
    const __m256i lowBytes = _mm256_shuffle_epi8(
        lanes, _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i packed = _mm256_permutevar8x32_epi32(lowBytes, _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destination), _mm256_castsi256_si128(packed));
}

template <int Depth>
void ValuesLoop(uint8_t* values, const uint8_t* samples, int32_t count, uint8_t flip) {
    int32_t k = 0;
    if constexpr (Depth == 1) {
        const __m256i flips = _mm256_set1_epi8(static_cast<char>(flip));
        for (; k + 32 <= count; k += 32) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + k));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + k), _mm256_xor_si256(bytes, flips));
        }
    } else if constexpr (Depth == 2) {
        const __m256i flips = _mm256_set1_epi8(static_cast<char>(flip));
        for (; k + 32 <= count; k += 32) {
            const uint8_t* words = samples - 1 + 2 * k;
            const __m256i low = _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words)), 8);
            const __m256i high = _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + 32)), 8);
            // packus works within 128-bit halves; the permute puts the four quarters in order.
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + k), _mm256_xor_si256(packed, flips));
        }
    } else {
        const __m256i flips = _mm256_set1_epi32(flip);
        for (; k + 8 <= count; k += 8)
            StoreEightBytes(values + k, _mm256_xor_si256(LoadEightSamples<4>(samples, k), flips));
    }
    for (; k < count; ++k) values[k] = static_cast<uint8_t>(LoadSample<Depth>(samples, k) ^ flip);
}

// Masks: 0, 1 (in mask1) or 2.
template <int Depth, int Masks>
void AlphaLoop(Color32* pixels, int32_t count, const uint8_t* samples, const uint8_t* mask2, const uint8_t* mask1) {
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    int32_t j = 0;
    // Two vectors per iteration let the out-of-order core overlap their dependency chains.
#pragma GCC unroll 2
    for (; j + 8 <= count; j += 8) {
        __m256i* pixel = reinterpret_cast<__m256i*>(pixels + j);
        __m256i alpha = LoadEightSamples<Depth>(samples, j);
        if constexpr (Masks == 1) alpha = ScaleByOneMask(alpha, LoadEightValues(mask1, j));
        if constexpr (Masks == 2) alpha = ScaleByTwoMasks(alpha, LoadEightValues(mask2, j), LoadEightValues(mask1, j));
        const __m256i rgb = _mm256_and_si256(_mm256_loadu_si256(pixel), colour);
        _mm256_storeu_si256(pixel, _mm256_or_si256(rgb, _mm256_slli_epi32(alpha, 24)));
    }
    for (; j < count; ++j) {
        uint32_t alpha = LoadSample<Depth>(samples, j);
        if constexpr (Masks == 1) alpha = DivideBy255(alpha * mask1[j]);
        if constexpr (Masks == 2) alpha = DivideBy65025(alpha * mask2[j] * mask1[j]);
        pixels[j].a = static_cast<uint8_t>(alpha);
    }
}

template <int Depth>
void AlphaLoopForMasks(Color32* pixels, int32_t count, const uint8_t* samples, const uint8_t* mask2,
                       const uint8_t* mask1) {
    if (mask2 != nullptr && mask1 != nullptr)
        AlphaLoop<Depth, 2>(pixels, count, samples, mask2, mask1);
    else if (mask2 != nullptr || mask1 != nullptr)
        AlphaLoop<Depth, 1>(pixels, count, samples, nullptr, mask2 != nullptr ? mask2 : mask1);
    else
        AlphaLoop<Depth, 0>(pixels, count, samples, nullptr, nullptr);
}

}  // namespace

void MaskValuesFromSamples(uint8_t* values, const uint8_t* samples, int32_t count, int32_t depth, bool invert) {
    const uint8_t flip = invert ? 0xFF : 0x00;
    if (depth == 1)
        ValuesLoop<1>(values, samples, count, flip);
    else if (depth == 2)
        ValuesLoop<2>(values, samples, count, flip);
    else
        ValuesLoop<4>(values, samples, count, flip);
}

void WriteRowAlpha(Color32* pixels, int32_t count, const uint8_t* transparency, int32_t depth, const uint8_t* mask2,
                   const uint8_t* mask1) {
    if (transparency == nullptr)
        AlphaLoopForMasks<0>(pixels, count, nullptr, mask2, mask1);
    else if (depth == 1)
        AlphaLoopForMasks<1>(pixels, count, transparency, mask2, mask1);
    else if (depth == 2)
        AlphaLoopForMasks<2>(pixels, count, transparency, mask2, mask1);
    else
        AlphaLoopForMasks<4>(pixels, count, transparency, mask2, mask1);
}

}  // namespace liro::mask
