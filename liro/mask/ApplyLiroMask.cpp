// Folding the present slots' mask rows into alpha: a x m / 255 with one slot, a x m2 x m1 / 65025
// with both (one division of the triple product), rounding down. Pixel i of the row takes element
// j = i - dstStart of each mask row.
#include "Runtime/Export/NativeArray/NativeArray.h"
#include "checked/WrappingInt32.h"
#include "mask/LiroAlphaMaskJob.h"
#include "mask/MaskDivision.h"

using liro::get_Item;
using liro::set_Item;
using liro::WrapSub;
using liro::mask::DivideBy255;
using liro::mask::DivideBy65025;

namespace {

// Per pixel: read DstPixels[i], read its alpha (a checked read of its own), read the mask value,
// write DstPixels[i] back.
void ApplyOneMask(const NativeArrayColor32& pixels, const NativeArrayByte& maskRow, int32_t dstStart,
                  int32_t dstStops) {
    for (int32_t i = dstStart; i < dstStops; ++i) {
        Color32 pixel = get_Item(pixels, i);
        const uint32_t a = get_Item(pixels, i).a;
        const uint32_t m = get_Item(maskRow, WrapSub(i, dstStart));
        pixel.a = DivideBy255(a * m);
        set_Item(pixels, i, pixel);
    }
}

}  // namespace

void ApplyLiroMask(const LiroAlphaMaskJob& job, int32_t dstStart, int32_t dstStops) {
    const bool hasMask1 = job.HasMask1 != 0;
    const bool hasMask2 = job.HasMask2 != 0;
    if (hasMask1 && hasMask2) {
        // Per pixel: read DstPixels[i], slot 2's value, slot 1's value, the pixel's alpha (a
        // checked read of its own), write DstPixels[i] back.
        for (int32_t i = dstStart; i < dstStops; ++i) {
            Color32 pixel = get_Item(job.DstPixels, i);
            const int32_t j = WrapSub(i, dstStart);
            const uint32_t m2 = get_Item(job.Mask2AlphaBuffer, j);
            const uint32_t m1 = get_Item(job.Mask1AlphaBuffer, j);
            const uint32_t a = get_Item(job.DstPixels, i).a;
            pixel.a = DivideBy65025(a * m2 * m1);
            set_Item(job.DstPixels, i, pixel);
        }
    } else if (hasMask1) {
        ApplyOneMask(job.DstPixels, job.Mask1AlphaBuffer, dstStart, dstStops);
    } else if (hasMask2) {
        ApplyOneMask(job.DstPixels, job.Mask2AlphaBuffer, dstStart, dstStops);
    }
}
