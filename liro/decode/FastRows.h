// The row converters' fast paths, each defined beside the checked loop it stands in for. Each
// takes the converter's arguments and the working pixel's alpha, runs the pre-check of
// RowFastPath.h and, when it passes, writes the whole row and returns true; otherwise it returns
// false having written nothing. Callable on their own so that tests can hold them against the
// checked loops of a build without fast paths.
#pragma once

#include "Records.h"

namespace liro {

bool TryFastRowRgb32(const LiroDecoderJob& job, const NativeArray<float>& red, const NativeArray<float>& green,
                     const NativeArray<float>& blue, int32_t dstStart, int32_t dstStops, int32_t idxSrc, uint8_t alpha);
bool TryFastRowGrayscale32(const LiroDecoderJob& job, const NativeArray<float>& gray, int32_t dstStart,
                           int32_t dstStops, int32_t idxSrc, uint8_t alpha);
bool TryFastRowRgb(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc, uint8_t alpha);
bool TryFastRowCmyk(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc, uint8_t alpha);
bool TryFastRowBitmap(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc, uint8_t alpha);
bool TryFastRowGrayscale(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc, uint8_t alpha);
bool TryFastRowIndexed(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc, uint8_t alpha);
bool TryFastRowLab(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc, uint8_t alpha);

}  // namespace liro
