// The alpha-mask job's operations. Execute() walks the layer's rows top to bottom: for each row,
// SetLiroAlphaRow sets alpha from the transparency channel (255 without one), GetMaskAlphaRow
// builds the row of mask values of each present slot (slot 2 first), and ApplyLiroMask scales
// the alpha by them. Only alpha bytes change; every pixel is read and written back whole.
#pragma once

#include "Records.h"

void Execute(const LiroAlphaMaskJob& job);

// One layer row through the checked sequence: SetLiroAlphaRow, GetMaskAlphaRow for each present
// slot (slot 2 first), ApplyLiroMask. y is the row number, the rest as the row loop computes them.
void RunCheckedAlphaMaskRow(const LiroAlphaMaskJob& job, int32_t y, int32_t dstStart, int32_t dstStops,
                            int32_t idxSrc);

// Alpha of DstPixels[dstStart .. dstStops) from the transparency sample at byte offset idxSrc on.
void SetLiroAlphaRow(const LiroAlphaMaskJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc);

// Rebuilds alphaBuffer for layer row number idxSrc: the background everywhere, then the mask's
// samples over the context columns, inverted when MaskInvertOnBlend is set.
void GetMaskAlphaRow(const LiroAlphaMaskJob& job, int32_t idxSrc, NativeArrayByte alphaBuffer,
                     NativeArrayByte alphaBufferEmpty, NativeArrayByte maskChannel, int32_t MaskInvertOnBlend,
                     uint8_t MaskBackgroundColor, Rectangle MaskContextRect, Rectangle MaskRect);

// Alpha[dstStart .. dstStops) from the 8-bit or 16-bit samples of Mask from byte offset maskStart.
void DecodeMaskAlphaRow(const LiroAlphaMaskJob& job, NativeArrayByte Alpha, int32_t dstStart, int32_t dstStops,
                        NativeArrayByte Mask, int32_t maskStart);
// The same for 32-bit float samples, read through the float view of Mask.
void DecodeMaskAlphaRow32(const LiroAlphaMaskJob& job, NativeArrayByte Alpha, int32_t dstStart, int32_t dstStops,
                          NativeArrayByte Mask, int32_t maskStart);

// Multiplies the alpha of DstPixels[dstStart .. dstStops) by the present slots' mask rows.
void ApplyLiroMask(const LiroAlphaMaskJob& job, int32_t dstStart, int32_t dstStops);

namespace PhotoshopFile::Util {

// Complements the bytes of array from start up to but excluding stop.
void Invert(NativeArrayByte array, int32_t start, int32_t stop);

}  // namespace PhotoshopFile::Util
