// 1-bit bitmap rows: the source position counts bits, most significant bit of each byte first,
// and rows follow each other with no padding, so a row may start and end inside a byte. A set bit
// is a black pixel, a clear bit a white one.
#include "decode/LiroDecoderJob.h"
#include "decode/RowConverterFrame.h"

using liro::get_Item;

void SetLiroRowBitmap(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc) {
    liro::ConvertRow(job, dstStart, dstStops, idxSrc, job.ByteDepth, [&job](int32_t s, Color32& pixel) {
        const int32_t byteIndex = s / 8;
        const int32_t bitInByte = s - 8 * byteIndex;
        const uint8_t bits = get_Item(job.ColorChannel0, byteIndex);
        // The shift count is taken modulo 32 as the processor does: a position that wrapped below
        // zero (bitInByte -7..-1 within byte 0) reads as a clear bit rather than shifting by a
        // negative amount.
        const uint8_t value = (bits & (0x80u >> (static_cast<uint32_t>(bitInByte) & 31u))) != 0 ? 0 : 255;
        pixel.r = value;
        pixel.g = value;
        pixel.b = value;
    });
}
