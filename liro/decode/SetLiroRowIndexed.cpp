// Indexed rows: each pixel's index n selects red, green and blue from the three 256-byte planes
// of the palette (bytes n, 256 + n and 512 + n, read in this order). A short palette is not
// rejected beforehand: the first lookup past its end fails with that index.
#include "decode/LiroDecoderJob.h"
#include "decode/RowConverterFrame.h"

using liro::get_Item;

void SetLiroRowIndexed(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc) {
    liro::ConvertRow(job, dstStart, dstStops, idxSrc, job.ByteDepth, [&job](int32_t s, Color32& pixel) {
        const int32_t entry = get_Item(job.ColorChannel0, s);
        pixel.r = get_Item(job.ColorModeData, entry);
        pixel.g = get_Item(job.ColorModeData, entry + 256);
        pixel.b = get_Item(job.ColorModeData, entry + 512);
    });
}
