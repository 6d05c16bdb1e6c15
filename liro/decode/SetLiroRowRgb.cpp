// 8-bit and 16-bit RGB rows: red, green and blue read in this order, taken as they are.
#include "decode/LiroDecoderJob.h"
#include "decode/RowConverterFrame.h"

using liro::get_Item;

void SetLiroRowRgb(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc) {
    liro::ConvertRow(job, dstStart, dstStops, idxSrc, job.ByteDepth, [&job](int32_t s, Color32& pixel) {
        pixel.r = get_Item(job.ColorChannel0, s);
        pixel.g = get_Item(job.ColorChannel1, s);
        pixel.b = get_Item(job.ColorChannel2, s);
    });
}
