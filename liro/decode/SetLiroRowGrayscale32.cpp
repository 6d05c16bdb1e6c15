// 32-bit float grayscale rows. The float view of the plane is taken first, on every call (an
// empty row too), so a plane whose length is no multiple of 4 fails before the row touches any
// pixel. The sample at element s / 4 gives r, g and b alike; the source advances 4 bytes per pixel.
// The sample becomes a byte as ImageDecoderLiro::RGBByteFromHDRFloat says, through its table
// lookup inlined in the loop.
#include "Runtime/Export/NativeArray/Reinterpret.h"
#include "decode/LiroDecoderJob.h"
#include "decode/PowerTables.h"
#include "decode/RowConverterFrame.h"

using liro::get_Item;

void SetLiroRowGrayscale32(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc) {
    const NativeArray<float> gray = liro::Reinterpret<float>(job.ColorChannel0);
    liro::ConvertRow(job, dstStart, dstStops, idxSrc, 4, [&gray](int32_t s, Color32& pixel) {
        const uint8_t value = liro::HdrByteFromTable(get_Item(gray, s / 4));
        pixel.r = value;
        pixel.g = value;
        pixel.b = value;
    }, [](uint8_t) { return false; });
}
