// 32-bit float grayscale rows. The float view of the plane is taken first, on every call (an
// empty row too), so a plane whose length is no multiple of 4 fails before the row touches any
// pixel. The sample at element s / 4 gives r, g and b alike; the source advances 4 bytes per pixel.
// The sample becomes a byte as ImageDecoderLiro::RGBByteFromHDRFloat says, through its table
// lookup inlined in the loop.
#include "checked/Reinterpret.h"
#include "decode/FastRows.h"
#include "decode/LiroDecoderJob.h"
#include "decode/RowConverterFrame.h"
#include "decode/RowVectors.h"
#include "pixels/PowerTableVectors.h"
#include "pixels/PowerTables.h"

using liro::get_Item;

void SetLiroRowGrayscale32(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc) {
    const NativeArray<float> gray = liro::Reinterpret<float>(job.ColorChannel0);
    liro::ConvertRow(job, dstStart, dstStops, idxSrc, 4, [&gray](int32_t s, Color32& pixel) {
        const uint8_t value = liro::HdrByteFromTable(get_Item(gray, s / 4));
        pixel.r = value;
        pixel.g = value;
        pixel.b = value;
    }, [&](uint8_t alpha) { return liro::TryFastRowGrayscale32(job, gray, dstStart, dstStops, idxSrc, alpha); });
}

namespace liro {

bool TryFastRowGrayscale32(const LiroDecoderJob& job, const NativeArray<float>& gray, int32_t dstStart,
                           int32_t dstStops, int32_t idxSrc, uint8_t alpha) {
    FastRowTarget target;
    if (!PrepareFastFloatRow(job, dstStart, dstStops, idxSrc, target, gray)) return false;
    const int32_t count = target.Count;
    const int32_t first = FirstFloatElement(idxSrc);
    const float* samples = gray.Buffer + first;
    Color32* const out = target.Pixels;
    const __m256i a = rows::AlphaBytes(alpha);
    const __m256i toRgb = _mm256_set1_epi32(0x010101);
    int32_t k = 0;
    for (; k <= count - 8; k += 8) {
        const __m256i value = rows::HdrBytesFromTable(_mm256_loadu_ps(samples + k));
        rows::StoreEightPixels(out + k, _mm256_or_si256(_mm256_mullo_epi32(value, toRgb), a));
    }
    for (; k < count; ++k) {
        const uint8_t value = HdrByteFromTable(samples[k]);
        out[k] = Color32{value, value, value, alpha};
    }
    return true;
}

}  // namespace liro
