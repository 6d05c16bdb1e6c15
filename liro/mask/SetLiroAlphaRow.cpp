// Transparency rows: every pixel's alpha from the transparency channel, or 255 without one.
// Per pixel: read DstPixels[i], read the sample, write DstPixels[i] back with only alpha changed.
#include "Runtime/Export/NativeArray/NativeArray.h"
#include "checked/Reinterpret.h"
#include "checked/WrappingInt32.h"
#include "mask/LiroAlphaMaskJob.h"
#include "pixels/ImageDecoderLiro.h"

using liro::get_Item;
using liro::set_Item;
using liro::WrapAdd;

void SetLiroAlphaRow(const LiroAlphaMaskJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc) {
    if (job.HasAlphaChannel == 0) {
        for (int32_t i = dstStart; i < dstStops; ++i) {
            Color32 pixel = get_Item(job.DstPixels, i);
            pixel.a = 255;
            set_Item(job.DstPixels, i, pixel);
        }
        return;
    }
    const int32_t byteDepth = job.ByteDepth;
    if (byteDepth >= 4) {
        // Float samples. The view is taken at the start of every row, before its first pixel and
        // also for a row without pixels, so a channel whose Length is not a multiple of 4 fails
        // on the first row before any pixel changes.
        const NativeArrayFloat samples = liro::Reinterpret<float>(job.AlphaChannel);
        int32_t s = idxSrc;
        for (int32_t i = dstStart; i < dstStops; ++i) {
            Color32 pixel = get_Item(job.DstPixels, i);
            pixel.a = ImageDecoderLiro::RGBByteFromHDRFloat(get_Item(samples, s / 4));
            set_Item(job.DstPixels, i, pixel);
            s = WrapAdd(s, byteDepth);
        }
        return;
    }
    // Byte samples need no float view: at depths 1 and 2 any Length is valid.
    int32_t s = idxSrc;
    for (int32_t i = dstStart; i < dstStops; ++i) {
        Color32 pixel = get_Item(job.DstPixels, i);
        pixel.a = get_Item(job.AlphaChannel, s);
        set_Item(job.DstPixels, i, pixel);
        s = WrapAdd(s, byteDepth);
    }
}
