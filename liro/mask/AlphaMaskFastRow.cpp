// The pre-check follows the checked row access by access. Each run it would make must lie inside
// its view with the version test passing on its own (SpanAccess.h); the float views' size checks
// must pass; the bulk fill must have memory. Then no byte the row writes (its pixels, each present
// slot's whole mask row) may be a byte that the row reads elsewhere: a plane or mask sample, an
// empty-row flag, a version word, the record itself, or another written range. A mask row is
// written, then read by the same row by design; that is the one overlap the fast row reproduces.
#include "mask/AlphaMaskFastRow.h"

#include "checked/Reinterpret.h"
#include "checked/SpanAccess.h"
#include "checked/WrappingInt32.h"
#include "mask/AlphaMaskRowKernels.h"
#include "mask/MaskRowGeometry.h"
#include "pixels/LayerRowGeometry.h"

namespace liro::mask {
namespace {

// The bytes the row reads, apart from those it also writes.
struct ReadRanges {
    static constexpr int kCapacity = 16;
    ByteRange items[kCapacity];
    int count = 0;
    void Add(ByteRange range) { items[count++] = range; }
};

// The number of indices the checked loops `for (i = start; i < stops; ++i)` visit: none when stops
// is not above start. A run longer than INT32_MAX fits no view and is left to the checked loop.
inline bool ElementCount(int32_t start, int32_t stops, int32_t& count) {
    const int64_t difference = static_cast<int64_t>(stops) - start;
    if (difference > INT32_MAX) return false;
    count = difference > 0 ? static_cast<int32_t>(difference) : 0;
    return true;
}

inline bool HasWholeFloats(const NativeArrayByte& bytes) { return bytes.Length % 4 == 0; }

inline NativeArrayFloat FloatView(const NativeArrayByte& bytes) {
    return InternalReinterpret<float>(bytes, bytes.Length / 4);
}

// The `count` samples of a byte view from byte `first` on, `depth` bytes apart, read as the
// checked loop reads them (through the float view at depth 4, `first` then a multiple of 4).
bool PlanSampleRun(const NativeArrayByte& channel, int32_t first, int32_t count, int32_t depth,
                   const uint8_t*& samples, ReadRanges& reads) {
    if (depth == 4) {
        const NativeArrayFloat floats = FloatView(channel);
        if (first % 4 != 0 || !IsSpanReadable(floats, first / 4, count, 1)) return false;
        if (count == 0) return true;
        samples = reinterpret_cast<const uint8_t*>(floats.Buffer + first / 4);
        reads.Add(RunBytes(floats, first / 4, count, 1));
    } else {
        if (!IsSpanReadable(channel, first, count, depth)) return false;
        if (count == 0) return true;
        if (depth == 2 && first < 1) return false;  // always odd: the sample's second byte
        samples = channel.Buffer + first;
        // A 16-bit sample is loaded from its first byte, which lies before the byte read.
        reads.Add(RunBytes(channel, depth == 2 ? first - 1 : first, depth == 2 ? 2 * count : count, 1));
    }
    reads.Add(VersionWordBytes(channel));
    return true;
}

// GetMaskAlphaRow for row y and ApplyLiroMask's reads of the slot's row (pixelCount values).
bool PlanMaskSlot(const LiroAlphaMaskJob& job, int32_t y, int32_t pixelCount, const NativeArrayByte& alphaBuffer,
                  const NativeArrayByte& alphaBufferEmpty, const NativeArrayByte& maskChannel, int32_t invert,
                  uint8_t background, const Rectangle& contextRect, const Rectangle& maskRect, MaskSlotRow& slot,
                  ByteRange& written, ReadRanges& reads) {
    // The bulk fill of every byte: a nonzero Length needs memory; a negative one fills nothing.
    if (alphaBuffer.Length != 0 && alphaBuffer.Buffer == nullptr) return false;
    slot.values = alphaBuffer.Buffer;
    slot.length = alphaBuffer.Length > 0 ? alphaBuffer.Length : 0;
    slot.fill = invert != 0 ? static_cast<uint8_t>(255 - background) : background;
    slot.invert = invert != 0;
    if (slot.length > 0) written = RunBytes(alphaBuffer, 0, slot.length, 1);

    if (!IsSpanReadable(alphaBufferEmpty, y, 1, 1)) return false;
    reads.Add(RunBytes(alphaBufferEmpty, y, 1, 1));
    reads.Add(VersionWordBytes(alphaBufferEmpty));

    if (!IsSpanReadable(alphaBuffer, 0, pixelCount, 1)) return false;
    bool touchesRow = pixelCount > 0;

    if (alphaBufferEmpty.Buffer[y] == 0) {
        const MaskRowColumns columns = MaskColumnsOfRow(job, y, contextRect, maskRect);
        const int32_t start = columns.Start;
        int32_t count = 0;
        if (!ElementCount(start, columns.Stops, count)) return false;
        const int32_t maskStart = columns.MaskStart;
        if (job.ByteDepth == 4 && !HasWholeFloats(maskChannel)) return false;
        if (!PlanSampleRun(maskChannel, WrapAdd(maskStart, SampleByteOffset(job.ByteDepth)), count, job.ByteDepth,
                           slot.samples, reads))
            return false;
        if (!IsSpanWritable(alphaBuffer, start, count, 1)) return false;
        if (slot.invert && !IsSpanReadable(alphaBuffer, start, count, 1)) return false;
        slot.columnsStart = start;
        slot.columnCount = count;
        touchesRow = touchesRow || count > 0;
    }
    if (touchesRow) reads.Add(VersionWordBytes(alphaBuffer));
    return true;
}

void FillMaskRow(const MaskSlotRow& slot, int32_t depth) {
    if (slot.length == 0) return;  // possibly without memory
    if (slot.columnCount == 0) {
        __builtin_memset(slot.values, slot.fill, static_cast<uint64_t>(slot.length));
        return;
    }
    const int32_t stops = slot.columnsStart + slot.columnCount;
    __builtin_memset(slot.values, slot.fill, static_cast<uint64_t>(slot.columnsStart));
    MaskValuesFromSamples(slot.values + slot.columnsStart, slot.samples, slot.columnCount, depth, slot.invert);
    __builtin_memset(slot.values + stops, slot.fill, static_cast<uint64_t>(slot.length - stops));
}

}  // namespace

bool PlanAlphaMaskRow(const LiroAlphaMaskJob& job, int32_t y, int32_t dstStart, int32_t dstStops, int32_t idxSrc,
                      AlphaMaskRowPlan& plan) {
    const int32_t depth = job.ByteDepth;
    if (depth != 1 && depth != 2 && depth != 4) return false;
    plan.depth = depth;
    ReadRanges reads;
    reads.Add(BytesOf(&job, sizeof job));

    // SetLiroAlphaRow: read and write back every pixel, reading its transparency sample.
    int32_t pixelCount = 0;
    if (!ElementCount(dstStart, dstStops, pixelCount)) return false;
    if (!IsSpanReadable(job.DstPixels, dstStart, pixelCount, 1) || !IsSpanWritable(job.DstPixels, dstStart, pixelCount, 1))
        return false;
    plan.pixelCount = pixelCount;
    ByteRange writtenPixels;
    if (pixelCount > 0) {
        plan.pixels = job.DstPixels.Buffer + dstStart;
        writtenPixels = RunBytes(job.DstPixels, dstStart, pixelCount, 1);
        reads.Add(VersionWordBytes(job.DstPixels));
    }
    if (job.HasAlphaChannel != 0) {
        // The float view is taken on every row at depth 4, also for a row without pixels.
        if (depth == 4 && !HasWholeFloats(job.AlphaChannel)) return false;
        if (!PlanSampleRun(job.AlphaChannel, idxSrc, pixelCount, depth, plan.transparency, reads)) return false;
        // A null transparency pointer means alpha 255; a row without pixels reads no sample.
        if (pixelCount == 0) plan.transparency = nullptr;
    }

    ByteRange writtenMask2, writtenMask1;
    plan.hasMask2 = job.HasMask2 != 0;
    plan.hasMask1 = job.HasMask1 != 0;
    if (plan.hasMask2 &&
        !PlanMaskSlot(job, y, pixelCount, job.Mask2AlphaBuffer, job.Mask2AlphaBufferEmpty, job.Mask2Channel,
                      job.Mask2InvertOnBlend, job.Mask2BackgroundColor, job.Mask2ContextRect, job.Mask2Rect, plan.mask2,
                      writtenMask2, reads))
        return false;
    if (plan.hasMask1 &&
        !PlanMaskSlot(job, y, pixelCount, job.Mask1AlphaBuffer, job.Mask1AlphaBufferEmpty, job.Mask1Channel,
                      job.Mask1InvertOnBlend, job.Mask1BackgroundColor, job.Mask1ContextRect, job.Mask1Rect, plan.mask1,
                      writtenMask1, reads))
        return false;

    const ByteRange written[] = {writtenPixels, writtenMask2, writtenMask1};
    for (int w = 0; w < 3; ++w) {
        for (int other = w + 1; other < 3; ++other)
            if (Overlaps(written[w], written[other])) return false;
        for (int r = 0; r < reads.count; ++r)
            if (Overlaps(written[w], reads.items[r])) return false;
    }
    return true;
}

void RunAlphaMaskRowFast(const AlphaMaskRowPlan& plan) {
    if (plan.hasMask2) FillMaskRow(plan.mask2, plan.depth);
    if (plan.hasMask1) FillMaskRow(plan.mask1, plan.depth);
    if (plan.pixelCount == 0) return;
    WriteRowAlpha(plan.pixels, plan.pixelCount, plan.transparency, plan.depth,
                  plan.hasMask2 ? plan.mask2.values : nullptr, plan.hasMask1 ? plan.mask1.values : nullptr);
}

}  // namespace liro::mask
