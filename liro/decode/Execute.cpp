// Row dispatch: where layer row `index` lies in DstPixels and in the planes, and which converter
// decodes it. The decode type is tested once per row.
#include "checked/WrappingInt32.h"
#include "decode/LiroDecoderJob.h"
#include "pixels/LayerRowGeometry.h"

using liro::WrapAdd;

// Types outside Rgb32 to Lab return before any geometry is worked out, so no pixel or plane is
// touched. For the others the row's pixel range and source start are computed once and passed to
// one converter.
void Execute(const LiroDecoderJob& job, int32_t index) {
    const int32_t decodeType = job.DecodeType;
    if (decodeType < RowDecodeType_Rgb32 || decodeType > RowDecodeType_Lab) return;
    // The destination row counts from Rect.Y but the source row is index alone: with Rect.Y 10,
    // index 2 writes row 12 from plane row 2.
    const int32_t dstStart = liro::LayerRowDstStart(job.Rect, job.DstWidth, WrapAdd(job.Rect.Y, index));
    // Exclusive end. If the sum wraps below dstStart, ConvertRow sees an empty row.
    const int32_t dstStops = WrapAdd(dstStart, job.Rect.Width);
    const int32_t idxSrc = liro::PlaneRowSourceStart(index, job.Rect.Width, job.ByteDepth);
    switch (decodeType) {
        case RowDecodeType_Rgb32: SetLiroRowRgb32(job, dstStart, dstStops, idxSrc); return;
        case RowDecodeType_Grayscale32: SetLiroRowGrayscale32(job, dstStart, dstStops, idxSrc); return;
        case RowDecodeType_Rgb: SetLiroRowRgb(job, dstStart, dstStops, idxSrc); return;
        case RowDecodeType_Cmyk: SetLiroRowCmyk(job, dstStart, dstStops, idxSrc); return;
        case RowDecodeType_Bitmap: SetLiroRowBitmap(job, dstStart, dstStops, idxSrc); return;
        case RowDecodeType_Grayscale: SetLiroRowGrayscale(job, dstStart, dstStops, idxSrc); return;
        case RowDecodeType_Indexed: SetLiroRowIndexed(job, dstStart, dstStops, idxSrc); return;
        case RowDecodeType_Lab: SetLiroRowLab(job, dstStart, dstStops, idxSrc); return;
    }
}
