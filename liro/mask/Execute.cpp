// The row loop: each layer row completely (transparency, slot 2's mask row, slot 1's mask row,
// then the masks folded into alpha) before the next one starts. A row whose accesses the
// pre-check proves runs the fast path instead, with the same end state; every other row runs the
// checked sequence.
#include "checked/WrappingInt32.h"
#include "decode/FastPathSwitch.h"
#include "mask/AlphaMaskFastRow.h"
#include "mask/LiroAlphaMaskJob.h"
#include "pixels/LayerRowGeometry.h"

using liro::WrapAdd;
using liro::WrapSub;

void RunCheckedAlphaMaskRow(const LiroAlphaMaskJob& job, int32_t y, int32_t dstStart, int32_t dstStops,
                            int32_t idxSrc) {
    SetLiroAlphaRow(job, dstStart, dstStops, idxSrc);
    // The mask rows are indexed by the row number itself.
    if (job.HasMask2 != 0)
        GetMaskAlphaRow(job, y, job.Mask2AlphaBuffer, job.Mask2AlphaBufferEmpty, job.Mask2Channel,
                        job.Mask2InvertOnBlend, job.Mask2BackgroundColor, job.Mask2ContextRect, job.Mask2Rect);
    if (job.HasMask1 != 0)
        GetMaskAlphaRow(job, y, job.Mask1AlphaBuffer, job.Mask1AlphaBufferEmpty, job.Mask1Channel,
                        job.Mask1InvertOnBlend, job.Mask1BackgroundColor, job.Mask1ContextRect, job.Mask1Rect);
    ApplyLiroMask(job, dstStart, dstStops);
}

void Execute(const LiroAlphaMaskJob& job) {
    const int32_t top = job.Rect.Y;
    const int32_t bottom = WrapAdd(job.Rect.Y, job.Rect.Height);
    for (int32_t y = top; y < bottom; ++y) {
        const int32_t dstStart = liro::LayerRowDstStart(job.Rect, job.DstWidth, y);
        const int32_t dstStops = WrapAdd(dstStart, job.Rect.Width);
        const int32_t idxSrc = liro::PlaneRowSourceStart(WrapSub(y, top), job.Rect.Width, job.ByteDepth);
        if constexpr (liro::kFastPaths) {
            liro::mask::AlphaMaskRowPlan plan;
            if (liro::mask::PlanAlphaMaskRow(job, y, dstStart, dstStops, idxSrc, plan)) {
                liro::mask::RunAlphaMaskRowFast(plan);
                continue;
            }
        }
        RunCheckedAlphaMaskRow(job, y, dstStart, dstStops, idxSrc);
    }
}
