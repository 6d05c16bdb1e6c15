// 1-bit bitmap rows: the source position counts bits, most significant bit of each byte first,
// and rows follow each other with no padding, so a row may start and end inside a byte. A set bit
// is a black pixel, a clear bit a white one.
#include "decode/FastRows.h"
#include "decode/LiroDecoderJob.h"
#include "decode/RowConverterFrame.h"
#include "decode/RowVectors.h"

using liro::get_Item;

void SetLiroRowBitmap(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc) {
    liro::ConvertRow(
        job, dstStart, dstStops, idxSrc, job.ByteDepth,
        [&job](int32_t s, Color32& pixel) {
            const int32_t byteIndex = s / 8;
            const int32_t bitInByte = s - 8 * byteIndex;
            const uint8_t bits = get_Item(job.ColorChannel0, byteIndex);
            // The shift count is taken modulo 32 as the processor does: a position that wrapped
            // below zero (bitInByte -7..-1 within byte 0) reads as a clear bit rather than
            // shifting by a negative amount.
            const uint8_t value = (bits & (0x80u >> (static_cast<uint32_t>(bitInByte) & 31u))) != 0 ? 0 : 255;
            pixel.r = value;
            pixel.g = value;
            pixel.b = value;
        },
        [&](uint8_t alpha) { return liro::TryFastRowBitmap(job, dstStart, dstStops, idxSrc, alpha); });
}

namespace liro {

// Rows of one bit per pixel (ByteDepth 1) from a bit position at or above zero: pixel k is bit
// idxSrc + k, so the row reads the bytes idxSrc / 8 up to (idxSrc + count - 1) / 8.
bool TryFastRowBitmap(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc, uint8_t alpha) {
    FastRowTarget target;
    if (job.ByteDepth != 1 || idxSrc < 0 || !PrepareFastRowTarget(job, dstStart, dstStops, target)) return false;
    const int64_t lastBit = static_cast<int64_t>(idxSrc) + target.Count - 1;
    if (lastBit > INT32_MAX) return false;
    const int32_t firstByte = idxSrc / 8;
    const int32_t byteCount = static_cast<int32_t>(lastBit / 8) - firstByte + 1;
    if (!IsFastRowSource(job.ColorChannel0, firstByte, byteCount, 1, target)) return false;

    const uint8_t* bytes = job.ColorChannel0.Buffer + firstByte;
    const uint32_t shift = static_cast<uint32_t>(idxSrc) & 7u;  // the first pixel's bit within bytes[0]
    // 32 pixels from a bit inside a byte reach into a fifth byte; from a byte's first bit they do
    // not, and the byte read in its place is shifted out.
    const size_t fifthByte = shift != 0 ? 4 : 0;
    const __m256i a = rows::AlphaBytes(alpha);
    const __m256i white = _mm256_set1_epi32(0x00FFFFFF);
    const __m256 whiteAndAlpha = _mm256_castsi256_ps(_mm256_or_si256(white, a));
    const __m256 alphaAlone = _mm256_castsi256_ps(a);
    // Pixel j's bit to bit 31, for each group of eight.
    const __m256i toTop[4] = {_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15),
                              _mm256_setr_epi32(16, 17, 18, 19, 20, 21, 22, 23),
                              _mm256_setr_epi32(24, 25, 26, 27, 28, 29, 30, 31)};
    Color32* const out = target.Pixels;
    const int32_t count = target.Count;
    int32_t k = 0;
    for (; k <= count - 32; k += 32) {
        const uint8_t* at = bytes + static_cast<size_t>(k) / 8;
        const uint32_t first = static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
                               static_cast<uint32_t>(at[2]) << 8 | at[3];
        const uint32_t bits = first << shift | static_cast<uint32_t>(at[fifthByte]) >> (8 - shift);
        const __m256i all = _mm256_set1_epi32(static_cast<int32_t>(bits));
        for (int group = 0; group < 4; ++group) {
            // Bit 31 of each element chooses: set, black (alpha alone); clear, white.
            const __m256 set = _mm256_castsi256_ps(_mm256_sllv_epi32(all, toTop[group]));
            rows::StoreEightPixels(out + k + 8 * group,
                                   _mm256_castps_si256(_mm256_blendv_ps(whiteAndAlpha, alphaAlone, set)));
        }
    }
    for (; k < count; ++k) {
        const uint32_t bit = shift + static_cast<uint32_t>(k);
        const uint8_t value = (bytes[bit / 8] & (0x80u >> (bit & 7u))) != 0 ? 0 : 255;
        out[k] = Color32{value, value, value, alpha};
    }
    return true;
}

}  // namespace liro
