// 8-bit and 16-bit RGB rows: red, green and blue read in this order, taken as they are.
#include "decode/FastRows.h"
#include "decode/LiroDecoderJob.h"
#include "decode/RowConverterFrame.h"
#include "decode/RowVectors.h"

using liro::get_Item;

// The source advances ByteDepth bytes per pixel; the first lambda converts one pixel through
// checked reads, the second offers the whole row to the fast path.
void SetLiroRowRgb(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc) {
    liro::ConvertRow(
        job, dstStart, dstStops, idxSrc, job.ByteDepth,
        [&job](int32_t s, Color32& pixel) {
            pixel.r = get_Item(job.ColorChannel0, s);
            pixel.g = get_Item(job.ColorChannel1, s);
            pixel.b = get_Item(job.ColorChannel2, s);
        },
        [&](uint8_t alpha) { return liro::TryFastRowRgb(job, dstStart, dstStops, idxSrc, alpha); });
}

namespace liro {

// Returns false without storing a pixel itself if the preparation refuses the row, and true once
// the kernel has run over target.Count pixels.
bool TryFastRowRgb(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc, uint8_t alpha) {
    const int32_t step = job.ByteDepth;
    FastRowTarget target;
    if (!PrepareFastPlaneRow(job, dstStart, dstStops, idxSrc, 3, target)) return false;
    // These pointers bypass get_Item, so they are formed only after the preparation has accepted
    // the row.
    const uint8_t* r = job.ColorChannel0.Buffer + idxSrc;
    const uint8_t* g = job.ColorChannel1.Buffer + idxSrc;
    const uint8_t* b = job.ColorChannel2.Buffer + idxSrc;
    // Every step but 1 runs as 2, so no other depth may get this far.
    if (step == 1)
        rows::InterleaveRgb<1>(target.Pixels, target.Count, r, g, b, alpha);
    else
        rows::InterleaveRgb<2>(target.Pixels, target.Count, r, g, b, alpha);
    return true;
}

}  // namespace liro
