// One slot's row of mask values: the background over the whole buffer, then the mask's samples
// over the context columns, then the copied columns inverted when the slot asks for it (the
// background is inverted before the fill).
#include "Runtime/Export/NativeArray/NativeArray.h"
#include "mask/LiroAlphaMaskJob.h"
#include "mask/MaskRowGeometry.h"
#include "memory/UnsafeUtilityPatched.h"

void GetMaskAlphaRow(const LiroAlphaMaskJob& job, int32_t idxSrc, NativeArrayByte alphaBuffer,
                     NativeArrayByte alphaBufferEmpty, NativeArrayByte maskChannel, int32_t MaskInvertOnBlend,
                     uint8_t MaskBackgroundColor, Rectangle MaskContextRect, Rectangle MaskRect) {
    const int32_t y = idxSrc;
    const uint8_t fill = MaskInvertOnBlend != 0 ? static_cast<uint8_t>(255 - MaskBackgroundColor) : MaskBackgroundColor;
    // One bulk fill of all Length bytes, without per-element checks. A Length of zero or less
    // fills nothing; a nonzero Length without memory is reported as a null destination.
    liro::UnsafeUtility::MemSet(alphaBuffer.Buffer, fill, liro::get_Length(alphaBuffer));
    if (liro::get_Item(alphaBufferEmpty, y) != 0) return;

    const liro::mask::MaskRowColumns columns = liro::mask::MaskColumnsOfRow(job, y, MaskContextRect, MaskRect);
    const int32_t dstStart = columns.Start;
    const int32_t dstStops = columns.Stops;
    const int32_t maskStart = columns.MaskStart;
    if (job.ByteDepth == 4)
        DecodeMaskAlphaRow32(job, alphaBuffer, dstStart, dstStops, maskChannel, maskStart);
    else
        DecodeMaskAlphaRow(job, alphaBuffer, dstStart, dstStops, maskChannel, maskStart);
    if (MaskInvertOnBlend != 0) PhotoshopFile::Util::Invert(alphaBuffer, dstStart, dstStops);
}
