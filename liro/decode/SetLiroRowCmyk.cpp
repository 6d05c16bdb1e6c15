// 8-bit and 16-bit CMYK rows, in integers only. A plane byte of 255 is no ink, 0 full ink; each
// colour byte v becomes k - (255 - v) * k / 255 (rounding down), which is 255 minus the ink
// coverage (255 - v) * k / 255 + (255 - k). So k = 0 gives black whatever c, m and y hold.
#include "decode/FastRows.h"
#include "decode/LiroDecoderJob.h"
#include "decode/RowConverterFrame.h"
#include "decode/RowVectors.h"

using liro::get_Item;

namespace {

inline uint8_t CmykToRgbByte(int32_t colour, int32_t black) {
    return static_cast<uint8_t>(black - (255 - colour) * black / 255);
}

}  // namespace

void SetLiroRowCmyk(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc) {
    liro::ConvertRow(
        job, dstStart, dstStops, idxSrc, job.ByteDepth,
        [&job](int32_t s, Color32& pixel) {
            const int32_t cyan = get_Item(job.ColorChannel0, s);
            const int32_t magenta = get_Item(job.ColorChannel1, s);
            const int32_t yellow = get_Item(job.ColorChannel2, s);
            const int32_t black = get_Item(job.ColorChannel3, s);
            pixel.r = CmykToRgbByte(cyan, black);
            pixel.g = CmykToRgbByte(magenta, black);
            pixel.b = CmykToRgbByte(yellow, black);
        },
        [&](uint8_t alpha) { return liro::TryFastRowCmyk(job, dstStart, dstStops, idxSrc, alpha); });
}

namespace liro {
namespace {

// CmykToRgbByte on sixteen 16-bit lanes of colour bytes v and black bytes k. k - floor((255 - v)
// * k / 255) is ceil(v * k / 255), that is floor((v * k + 254) / 255), and below 2^16 - 256
// floor(y / 255) is ((y + 1) * 257) >> 16: one product and the high half of another. A test runs
// every pair (v, k) through a row.
inline __m256i CmykToRgbBytes16(__m256i colour, __m256i black) {
    const __m256i product = _mm256_mullo_epi16(colour, black);
    return _mm256_mulhi_epu16(_mm256_add_epi16(product, _mm256_set1_epi16(255)), _mm256_set1_epi16(257));
}

// Per pixel, one register holds c in byte 0 and m in byte 2 (two 16-bit lanes), another y in
// byte 0 with 0 in byte 2 (which gives 0: k - 255 * k / 255), and k is in both lanes.
template <int Step>
void CmykRow(Color32* out, int32_t count, const uint8_t* c, const uint8_t* m, const uint8_t* y, const uint8_t* k,
             uint8_t alpha) {
    const __m256i a = rows::AlphaBytes(alpha);
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    int32_t x = 0;
    for (; x <= count - rows::kBlockNeed<Step>; x += 8) {
        const size_t at = static_cast<size_t>(x) * Step;
        const __m256i black = rows::SpreadSamples<Step, 5u>(k + at);
        const __m256i cm = _mm256_or_si256(rows::SpreadSamples<Step, 1u>(c + at), rows::SpreadSamples<Step, 4u>(m + at));
        const __m256i rg = CmykToRgbBytes16(cm, black);
        const __m256i b = CmykToRgbBytes16(rows::SpreadSamples<Step, 1u>(y + at), black);
        const __m256i rgb = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(rg, lowByte), _mm256_srli_epi32(rg, 8)),
                                            _mm256_slli_epi32(b, 16));
        rows::StoreEightPixels(out + x, _mm256_or_si256(rgb, a));
    }
    for (; x < count; ++x) {
        const size_t at = static_cast<size_t>(x) * Step;
        out[x] = Color32{CmykToRgbByte(c[at], k[at]), CmykToRgbByte(m[at], k[at]), CmykToRgbByte(y[at], k[at]), alpha};
    }
}

// 8-bit samples, sixteen pixels at a time: each plane's bytes widened to sixteen 16-bit lanes,
// one conversion per colour plane, then r | g << 8 and b | alpha << 8 interleaved into pixels.
template <>
void CmykRow<1>(Color32* out, int32_t count, const uint8_t* c, const uint8_t* m, const uint8_t* y, const uint8_t* k,
                uint8_t alpha) {
    auto widen = [](const uint8_t* p) { return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); };
    const __m256i alphaHigh = _mm256_set1_epi16(static_cast<short>(alpha << 8));
    int32_t x = 0;
    for (; x <= count - 16; x += 16) {
        const __m256i black = widen(k + x);
        const __m256i r = CmykToRgbBytes16(widen(c + x), black);
        const __m256i g = CmykToRgbBytes16(widen(m + x), black);
        const __m256i b = CmykToRgbBytes16(widen(y + x), black);
        const __m256i rg = _mm256_or_si256(r, _mm256_slli_epi16(g, 8));
        const __m256i ba = _mm256_or_si256(b, alphaHigh);
        // The unpacks work within each half: pixels 0-3 and 8-11, then 4-7 and 12-15.
        const __m256i low = _mm256_unpacklo_epi16(rg, ba);
        const __m256i high = _mm256_unpackhi_epi16(rg, ba);
        rows::StoreEightPixels(out + x, _mm256_permute2x128_si256(low, high, 0x20));
        rows::StoreEightPixels(out + x + 8, _mm256_permute2x128_si256(low, high, 0x31));
    }
    for (; x < count; ++x) out[x] = Color32{CmykToRgbByte(c[x], k[x]), CmykToRgbByte(m[x], k[x]), CmykToRgbByte(y[x], k[x]), alpha};
}

}  // namespace

bool TryFastRowCmyk(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc, uint8_t alpha) {
    const int32_t step = job.ByteDepth;
    FastRowTarget target;
    if (!PrepareFastPlaneRow(job, dstStart, dstStops, idxSrc, 4, target)) return false;
    const uint8_t* c = job.ColorChannel0.Buffer + idxSrc;
    const uint8_t* m = job.ColorChannel1.Buffer + idxSrc;
    const uint8_t* y = job.ColorChannel2.Buffer + idxSrc;
    const uint8_t* k = job.ColorChannel3.Buffer + idxSrc;
    if (step == 1)
        CmykRow<1>(target.Pixels, target.Count, c, m, y, k, alpha);
    else
        CmykRow<2>(target.Pixels, target.Count, c, m, y, k, alpha);
    return true;
}

}  // namespace liro
