// The decoder job's operations. Execute(index) decodes layer row `index`; each row converter
// writes the pixels dstStart up to dstStops of DstPixels from the planes, starting at source
// position idxSrc (a byte position; for bitmap rows a bit position).
#pragma once

#include "Records.h"

void Execute(const LiroDecoderJob& job, int32_t index);

void SetLiroRowRgb32(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc);
void SetLiroRowGrayscale32(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc);
void SetLiroRowRgb(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc);
void SetLiroRowCmyk(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc);
void SetLiroRowBitmap(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc);
void SetLiroRowGrayscale(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc);
void SetLiroRowIndexed(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc);
void SetLiroRowLab(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc);
