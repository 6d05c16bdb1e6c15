// Mask samples to mask values for the context columns: 8-bit samples as they are, of 16-bit
// samples the byte at offset 1, 32-bit float samples through the float view and the gamma
// conversion.
#include "Runtime/Export/NativeArray/NativeArray.h"
#include "checked/Reinterpret.h"
#include "checked/WrappingInt32.h"
#include "mask/LiroAlphaMaskJob.h"
#include "pixels/ImageDecoderLiro.h"
#include "pixels/LayerRowGeometry.h"

using liro::get_Item;
using liro::set_Item;
using liro::WrapAdd;

void DecodeMaskAlphaRow(const LiroAlphaMaskJob& job, NativeArrayByte Alpha, int32_t dstStart, int32_t dstStops,
                        NativeArrayByte Mask, int32_t maskStart) {
    if (dstStart >= dstStops) return;
    const int32_t byteDepth = job.ByteDepth;
    int32_t s = WrapAdd(maskStart, liro::SampleByteOffset(byteDepth));
    for (int32_t i = dstStart; i < dstStops; ++i) {
        set_Item(Alpha, i, get_Item(Mask, s));
        s = WrapAdd(s, byteDepth);
    }
}

void DecodeMaskAlphaRow32(const LiroAlphaMaskJob&, NativeArrayByte Alpha, int32_t dstStart, int32_t dstStops,
                          NativeArrayByte Mask, int32_t maskStart) {
    // Taken first, also for an empty column range, so the size check runs on every such row.
    const NativeArrayFloat samples = liro::Reinterpret<float>(Mask);
    int32_t s = maskStart;
    for (int32_t i = dstStart; i < dstStops; ++i) {
        set_Item(Alpha, i, ImageDecoderLiro::RGBByteFromHDRFloat(get_Item(samples, s / 4)));
        s = WrapAdd(s, 4);
    }
}
