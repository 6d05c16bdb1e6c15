// 8-bit and 16-bit grayscale rows: one gray sample gives r, g and b alike.
#include "decode/LiroDecoderJob.h"
#include "decode/RowConverterFrame.h"

using liro::get_Item;

void SetLiroRowGrayscale(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc) {
    liro::ConvertRow(job, dstStart, dstStops, idxSrc, job.ByteDepth, [&job](int32_t s, Color32& pixel) {
        const uint8_t gray = get_Item(job.ColorChannel0, s);
        pixel.r = gray;
        pixel.g = gray;
        pixel.b = gray;
    });
}
