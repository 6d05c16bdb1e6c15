// Where a slot's mask row takes samples, for the checked row (GetMaskAlphaRow) and the fast row's
// pre-check alike. The context columns are placed from the layer's left edge, taken as 0 when
// negative; the mask's samples for row y start at the context's left column in the mask's
// rectangle. All of it is wrapping signed 32-bit arithmetic.
#pragma once

#include "Records.h"

#include "checked/WrappingInt32.h"

namespace liro::mask {

struct MaskRowColumns {
    int32_t Start = 0;      // the first mask-row element that takes a sample
    int32_t Stops = 0;      // the element after the last
    int32_t MaskStart = 0;  // the mask channel's byte of the first sample, before the sample byte offset
};

inline MaskRowColumns MaskColumnsOfRow(const LiroAlphaMaskJob& job, int32_t y, const Rectangle& contextRect,
                                       const Rectangle& maskRect) {
    const int32_t layerLeft = job.Rect.X > 0 ? job.Rect.X : 0;
    MaskRowColumns columns;
    columns.Start = WrapSub(contextRect.X, layerLeft);
    columns.Stops = WrapAdd(columns.Start, contextRect.Width);
    columns.MaskStart =
        WrapMul(WrapAdd(WrapMul(WrapSub(y, maskRect.Y), maskRect.Width), WrapSub(contextRect.X, maskRect.X)), job.ByteDepth);
    return columns;
}

}  // namespace liro::mask
