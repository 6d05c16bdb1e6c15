// AVX2 pieces of the decoder rows' fast paths. Pixels go eight at a time: eight samples of a plane
// (p[0], p[Step], ..., p[7 * Step], Step 1 for 8-bit samples, 2 for the byte at offset 1 of 16-bit
// ones) are loaded into both 128-bit halves of a register, then one byte shuffle puts sample k
// into chosen bytes of 32-bit element k, i.e. of pixel k (byte 0 r, 1 g, 2 b, 3 a).
#pragma once

#include "Records.h"

#include <immintrin.h>
#include <stdint.h>

namespace liro::rows {

struct ByteShuffle {
    alignas(32) int8_t Bytes[32];
};

// Sample k to the bytes of pixel k whose bits are set in `pixelBytes` (bit 0 byte 0, ...); every
// other byte 0. Pixels 0..3 are made in the low half from samples 0..3, 4..7 in the high half.
template <int Step>
constexpr ByteShuffle MakeSpread(unsigned pixelBytes) {
    ByteShuffle shuffle{};
    for (int i = 0; i < 32; ++i) {
        const int half = i / 16, pixel = (i % 16) / 4, byte = i % 4;
        const int sample = 4 * half + pixel;
        const int source = sample * Step;  // each half holds the whole load
        shuffle.Bytes[i] = (pixelBytes >> byte & 1u) != 0 ? static_cast<int8_t>(source) : static_cast<int8_t>(-128);
    }
    return shuffle;
}

template <int Step, unsigned PixelBytes>
inline constexpr ByteShuffle kSpread = MakeSpread<Step>(PixelBytes);

// The bytes an eight-sample load reads, p[0 .. 8 * Step): for Step 1 eight bytes, each half of
// the register holding them all; for Step 2 sixteen bytes.
template <int Step>
inline __m256i LoadEightSamples(const uint8_t* p) {
    static_assert(Step == 1 || Step == 2);
    if constexpr (Step == 1)
        return _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    else
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The eight samples from p on, spread by PixelBytes.
template <int Step, unsigned PixelBytes>
inline __m256i SpreadSamples(const uint8_t* p) {
    return _mm256_shuffle_epi8(LoadEightSamples<Step>(p),
                               _mm256_load_si256(reinterpret_cast<const __m256i*>(kSpread<Step, PixelBytes>.Bytes)));
}

// The pixels a block of eight may start at: k <= count - kBlockNeed reads only samples of the
// run (the last byte a 16-bit block loads is the low byte of the sample after the block).
template <int Step>
inline constexpr int32_t kBlockNeed = Step == 1 ? 8 : 9;

inline __m256i AlphaBytes(uint8_t alpha) { return _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(alpha) << 24)); }

inline void StoreEightPixels(Color32* pixels, __m256i value) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels), value);
}

// Pixels 0 .. count of `out` from three planes of byte samples, as r, g and b, with `alpha`.
template <int Step>
inline void InterleaveRgb(Color32* out, int32_t count, const uint8_t* r, const uint8_t* g, const uint8_t* b,
                          uint8_t alpha) {
    const __m256i a = AlphaBytes(alpha);
    int32_t k = 0;
    if constexpr (Step == 1) {
        // 32 pixels from one load per plane: bytes interleaved by unpacking, which works within
        // each half (pixels 0-3 with 16-19, ...), then the halves put in order.
        for (; k <= count - 32; k += 32) {
            const auto load = [k](const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k)); };
            const __m256i red = load(r), green = load(g), blue = load(b);
            const __m256i alphas = _mm256_set1_epi8(static_cast<char>(alpha));
            const __m256i rgLow = _mm256_unpacklo_epi8(red, green), rgHigh = _mm256_unpackhi_epi8(red, green);
            const __m256i baLow = _mm256_unpacklo_epi8(blue, alphas), baHigh = _mm256_unpackhi_epi8(blue, alphas);
            const __m256i p0 = _mm256_unpacklo_epi16(rgLow, baLow), p1 = _mm256_unpackhi_epi16(rgLow, baLow);
            const __m256i p2 = _mm256_unpacklo_epi16(rgHigh, baHigh), p3 = _mm256_unpackhi_epi16(rgHigh, baHigh);
            StoreEightPixels(out + k, _mm256_permute2x128_si256(p0, p1, 0x20));
            StoreEightPixels(out + k + 8, _mm256_permute2x128_si256(p2, p3, 0x20));
            StoreEightPixels(out + k + 16, _mm256_permute2x128_si256(p0, p1, 0x31));
            StoreEightPixels(out + k + 24, _mm256_permute2x128_si256(p2, p3, 0x31));
        }
    }
    for (; k <= count - kBlockNeed<Step>; k += 8) {
        const size_t at = static_cast<size_t>(k) * Step;
        const __m256i rg = _mm256_or_si256(SpreadSamples<Step, 1u>(r + at), SpreadSamples<Step, 2u>(g + at));
        StoreEightPixels(out + k, _mm256_or_si256(_mm256_or_si256(rg, SpreadSamples<Step, 4u>(b + at)), a));
    }
    for (; k < count; ++k) {
        const size_t at = static_cast<size_t>(k) * Step;
        out[k] = Color32{r[at], g[at], b[at], alpha};
    }
}

}  // namespace liro::rows
