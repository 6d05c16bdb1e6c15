// When a decoder row may skip its per-element checks. ConvertRow (RowConverterFrame.h) offers each
// row to the converter's fast path after the working pixel's checked read; the fast path runs only
// when the tests below prove that the checked loop would, for this row, raise nothing, call no host
// service, and read nothing the row writes. Otherwise it returns false having written nothing, and
// the checked loop runs as it always does.
//
// What a row writes: DstPixels[dstStart .. dstStops), each write preceded by the write test of
// DstPixels' version word, while every iteration reloads the record's fields. So the bytes written
// must overlap neither the record, nor DstPixels' version word, nor any plane bytes, palette bytes
// or version word the row reads.
#pragma once

#include "Records.h"

#include <stdint.h>

#include "checked/SpanAccess.h"
#include "decode/FastPathSwitch.h"

namespace liro {

// The destination of a row a fast path may write.
struct FastRowTarget {
    Color32* Pixels = nullptr;  // DstPixels.Buffer + dstStart
    int32_t Count = 0;          // dstStops - dstStart, at least 1
    ByteRange Written;
};

// DstPixels[dstStart .. dstStops) can be written with no check raising and no host call, and the
// writes change neither the record nor DstPixels' version word. Called for a row that is not empty.
inline bool PrepareFastRowTarget(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, FastRowTarget& target) {
    const int64_t count = static_cast<int64_t>(dstStops) - dstStart;
    if (count <= 0 || count > INT32_MAX) return false;
    const NativeArray<Color32>& pixels = job.DstPixels;
    if (!IsSpanWritable(pixels, dstStart, static_cast<int32_t>(count), 1)) return false;
    target.Written = RunBytes(pixels, dstStart, static_cast<int32_t>(count), 1);
    if (Overlaps(target.Written, BytesOf(&job, sizeof job)) || Overlaps(target.Written, VersionWordBytes(pixels)))
        return false;
    target.Pixels = pixels.Buffer + dstStart;
    target.Count = static_cast<int32_t>(count);
    return true;
}

// The run of `view` can be read with no check raising and no host call, and the row's writes
// change neither its bytes nor its version word.
template <typename T>
inline bool IsFastRowSource(const NativeArray<T>& view, int32_t first, int32_t count, int32_t step,
                            const FastRowTarget& target) {
    return IsSpanReadable(view, first, count, step) && !Overlaps(target.Written, RunBytes(view, first, count, step)) &&
           !Overlaps(target.Written, VersionWordBytes(view));
}

// The plane step of the byte-sample converters that have a fast path: 8-bit and 16-bit samples.
// Any other ByteDepth runs the checked loop.
constexpr bool IsFastSampleStep(int32_t step) { return step == 1 || step == 2; }

// What the byte-sample converters' fast paths ask of a row: an 8- or 16-bit step, the row's pixels
// writable, and the first `planeCount` colour planes readable over the row, none of them changed by
// its writes.
inline bool PrepareFastPlaneRow(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc,
                                int planeCount, FastRowTarget& target) {
    const int32_t step = job.ByteDepth;
    if (!IsFastSampleStep(step) || !PrepareFastRowTarget(job, dstStart, dstStops, target)) return false;
    const NativeArray<uint8_t>* planes[] = {&job.ColorChannel0, &job.ColorChannel1, &job.ColorChannel2,
                                            &job.ColorChannel3};
    for (int p = 0; p < planeCount; ++p)
        if (!IsFastRowSource(*planes[p], idxSrc, target.Count, step, target)) return false;
    return true;
}

// What the float converters' fast paths ask of a row: a byte position at or above zero whose last
// sample's position does not wrap, the row's pixels writable, and every float view readable over
// the row from element FirstFloatElement(idxSrc) on, none of them changed by its writes. Pixel k
// reads element idxSrc / 4 + k of each view: the checked loop steps 4 bytes and reads s / 4.
constexpr int32_t FirstFloatElement(int32_t idxSrc) { return idxSrc / 4; }

template <typename... FloatViews>
inline bool PrepareFastFloatRow(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc,
                                FastRowTarget& target, const FloatViews&... planes) {
    if (idxSrc < 0 || !PrepareFastRowTarget(job, dstStart, dstStops, target)) return false;
    if (static_cast<int64_t>(idxSrc) + 4 * (static_cast<int64_t>(target.Count) - 1) > INT32_MAX) return false;
    const int32_t first = FirstFloatElement(idxSrc);
    return (IsFastRowSource(planes, first, target.Count, 1, target) && ...);
}

}  // namespace liro
