// 8-bit and 16-bit CMYK rows, in integers only. A plane byte of 255 is no ink, 0 full ink; each
// colour byte v becomes k - (255 - v) * k / 255 (rounding down), which is 255 minus the ink
// coverage (255 - v) * k / 255 + (255 - k). So k = 0 gives black whatever c, m and y hold.
#include "decode/LiroDecoderJob.h"
#include "decode/RowConverterFrame.h"

using liro::get_Item;

namespace {

inline uint8_t CmykToRgbByte(int32_t colour, int32_t black) {
    return static_cast<uint8_t>(black - (255 - colour) * black / 255);
}

}  // namespace

void SetLiroRowCmyk(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc) {
    liro::ConvertRow(job, dstStart, dstStops, idxSrc, job.ByteDepth, [&job](int32_t s, Color32& pixel) {
        const int32_t cyan = get_Item(job.ColorChannel0, s);
        const int32_t magenta = get_Item(job.ColorChannel1, s);
        const int32_t yellow = get_Item(job.ColorChannel2, s);
        const int32_t black = get_Item(job.ColorChannel3, s);
        pixel.r = CmykToRgbByte(cyan, black);
        pixel.g = CmykToRgbByte(magenta, black);
        pixel.b = CmykToRgbByte(yellow, black);
    });
}
