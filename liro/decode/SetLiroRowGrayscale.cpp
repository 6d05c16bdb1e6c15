// 8-bit and 16-bit grayscale rows: one gray sample gives r, g and b alike.
#include "decode/FastRows.h"
#include "decode/LiroDecoderJob.h"
#include "decode/RowConverterFrame.h"
#include "decode/RowVectors.h"

using liro::get_Item;

// Spreads one sample of ColorChannel0 over r, g and b. ConvertRow offers the row to
// TryFastRowGrayscale, which hands it to GrayRow once its checks pass; otherwise the lambda runs
// per pixel. Both paths must give the same pixels.
void SetLiroRowGrayscale(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc) {
    liro::ConvertRow(
        job, dstStart, dstStops, idxSrc, job.ByteDepth,
        [&job](int32_t s, Color32& pixel) {
            const uint8_t gray = get_Item(job.ColorChannel0, s);
            pixel.r = gray;
            pixel.g = gray;
            pixel.b = gray;
        },
        [&](uint8_t alpha) { return liro::TryFastRowGrayscale(job, dstStart, dstStops, idxSrc, alpha); });
}

namespace liro {
namespace {

// Mask 7 puts the sample in bytes 0 to 2 and leaves byte 3 zero, so OR adds alpha: gray 0x40 with
// alpha 0xFF gives 0xFF404040.
template <int Step>
void GrayRow(Color32* out, int32_t count, const uint8_t* gray, uint8_t alpha) {
    const __m256i a = rows::AlphaBytes(alpha);
    int32_t k = 0;
    // At Step 2 a block loads 16 bytes, but eight samples span only 15, so a row of 8 goes to the
    // tail loop.
    for (; k <= count - rows::kBlockNeed<Step>; k += 8)
        rows::StoreEightPixels(out + k, _mm256_or_si256(rows::SpreadSamples<Step, 7u>(gray + static_cast<size_t>(k) * Step), a));
    for (; k < count; ++k) {
        const uint8_t value = gray[static_cast<size_t>(k) * Step];
        out[k] = Color32{value, value, value, alpha};
    }
}

}  // namespace

bool TryFastRowGrayscale(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc,
                         uint8_t alpha) {
    FastRowTarget target;
    if (!PrepareFastPlaneRow(job, dstStart, dstStops, idxSrc, 1, target)) return false;
    const uint8_t* gray = job.ColorChannel0.Buffer + idxSrc;
    // PrepareFastPlaneRow passed only steps 1 and 2, so else means 2.
    if (job.ByteDepth == 1)
        GrayRow<1>(target.Pixels, target.Count, gray, alpha);
    else
        GrayRow<2>(target.Pixels, target.Count, gray, alpha);
    return true;
}

}  // namespace liro
