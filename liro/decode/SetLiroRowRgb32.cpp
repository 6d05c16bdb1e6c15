// 32-bit float RGB rows. The float views of the three planes are taken first, in plane order and
// on every call (an empty row too), so a plane whose length is no multiple of 4 fails before the
// row touches any pixel. Samples are read by element s / 4, each converted before the next plane
// is read; the source advances 4 bytes per pixel whatever ByteDepth says. Samples become bytes
// as ImageDecoderLiro::RGBByteFromHDRFloat says, through its table lookup inlined in the loop.
#include "checked/Reinterpret.h"
#include "decode/FastRows.h"
#include "decode/LiroDecoderJob.h"
#include "decode/RowConverterFrame.h"
#include "decode/RowVectors.h"
#include "pixels/PowerTableVectors.h"
#include "pixels/PowerTables.h"

using liro::get_Item;

void SetLiroRowRgb32(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc) {
    const NativeArray<float> red = liro::Reinterpret<float>(job.ColorChannel0);
    const NativeArray<float> green = liro::Reinterpret<float>(job.ColorChannel1);
    const NativeArray<float> blue = liro::Reinterpret<float>(job.ColorChannel2);
    liro::ConvertRow(job, dstStart, dstStops, idxSrc, 4, [&red, &green, &blue](int32_t s, Color32& pixel) {
        const int32_t k = s / 4;
        pixel.r = liro::HdrByteFromTable(get_Item(red, k));
        pixel.g = liro::HdrByteFromTable(get_Item(green, k));
        pixel.b = liro::HdrByteFromTable(get_Item(blue, k));
    }, [&](uint8_t alpha) { return liro::TryFastRowRgb32(job, red, green, blue, dstStart, dstStops, idxSrc, alpha); });
}

namespace liro {

bool TryFastRowRgb32(const LiroDecoderJob& job, const NativeArray<float>& red, const NativeArray<float>& green,
                     const NativeArray<float>& blue, int32_t dstStart, int32_t dstStops, int32_t idxSrc, uint8_t alpha) {
    FastRowTarget target;
    if (!PrepareFastFloatRow(job, dstStart, dstStops, idxSrc, target, red, green, blue)) return false;
    const int32_t count = target.Count;
    const int32_t first = FirstFloatElement(idxSrc);
    const float* r = red.Buffer + first;
    const float* g = green.Buffer + first;
    const float* b = blue.Buffer + first;
    Color32* const out = target.Pixels;
    const __m256i a = rows::AlphaBytes(alpha);
    int32_t k = 0;
    for (; k <= count - 8; k += 8) {
        const __m256i rg = _mm256_or_si256(rows::HdrBytesFromTable(_mm256_loadu_ps(r + k)),
                                           _mm256_slli_epi32(rows::HdrBytesFromTable(_mm256_loadu_ps(g + k)), 8));
        const __m256i rgb = _mm256_or_si256(rg, _mm256_slli_epi32(rows::HdrBytesFromTable(_mm256_loadu_ps(b + k)), 16));
        rows::StoreEightPixels(out + k, _mm256_or_si256(rgb, a));
    }
    for (; k < count; ++k) out[k] = Color32{HdrByteFromTable(r[k]), HdrByteFromTable(g[k]), HdrByteFromTable(b[k]), alpha};
    return true;
}

}  // namespace liro
