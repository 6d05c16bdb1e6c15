// What every row converter shares: the working pixel is read from DstPixels[dstStart] before the
// emptiness test (so even an empty row makes that read), and every pixel of the row is written
// with the working pixel's alpha, only r, g and b set per pixel. A row that is not empty is first
// offered to the converter's fast path (RowFastPath.h), which takes it only when it can prove the
// loop below would raise nothing, call no host service and read nothing the row writes.
#pragma once

#include "Records.h"

#include "Runtime/Export/NativeArray/NativeArray.h"
#include "checked/WrappingInt32.h"
#include "decode/RowFastPath.h"

namespace liro {

// setColour(s, pixel) reads the samples at source position s and sets pixel.r, .g and .b.
// fastRow(alpha) writes the whole row with that alpha and returns true, or returns false having
// written nothing.
template <typename SetColour, typename FastRow>
inline void ConvertRow(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc,
                       int32_t sourceStep, SetColour&& setColour, FastRow&& fastRow) {
    Color32 pixel = get_Item(job.DstPixels, dstStart);
    if (dstStart >= dstStops) return;
    if constexpr (kFastPaths) {
        if (fastRow(pixel.a)) return;
    } else {
        (void)fastRow;
    }
    int32_t s = idxSrc;
    for (int32_t d = dstStart; d < dstStops; ++d) {
        setColour(s, pixel);
        set_Item(job.DstPixels, d, pixel);
        s = WrapAdd(s, sourceStep);
    }
}

}  // namespace liro
