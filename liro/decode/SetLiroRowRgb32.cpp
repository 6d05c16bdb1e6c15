// 32-bit float RGB rows. The float views of the three planes are taken first, in plane order and
// on every call (an empty row too), so a plane whose length is no multiple of 4 fails before the
// row touches any pixel. Samples are read by element s / 4, each converted before the next plane
// is read; the source advances 4 bytes per pixel whatever ByteDepth says. Samples become bytes
// as ImageDecoderLiro::RGBByteFromHDRFloat says, through its table lookup inlined in the loop.
#include "Runtime/Export/NativeArray/Reinterpret.h"
#include "decode/LiroDecoderJob.h"
#include "decode/PowerTables.h"
#include "decode/RowConverterFrame.h"

using liro::get_Item;

void SetLiroRowRgb32(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc) {
    const NativeArray<float> red = liro::Reinterpret<float>(job.ColorChannel0);
    const NativeArray<float> green = liro::Reinterpret<float>(job.ColorChannel1);
    const NativeArray<float> blue = liro::Reinterpret<float>(job.ColorChannel2);
    liro::ConvertRow(job, dstStart, dstStops, idxSrc, 4, [&red, &green, &blue](int32_t s, Color32& pixel) {
        const int32_t k = s / 4;
        pixel.r = liro::HdrByteFromTable(get_Item(red, k));
        pixel.g = liro::HdrByteFromTable(get_Item(green, k));
        pixel.b = liro::HdrByteFromTable(get_Item(blue, k));
    }, [](uint8_t) { return false; });
}
