// Tests made once before a row, so that a row's fast path may skip the per-element checks: they
// prove that every element access the checked loop would make passes its inline checks on its own,
// raising nothing and calling no host service, and that the row's writes cannot change what it reads.
//
// A run is `count` indices first, first + step, ..., first + (count - 1) * step. The test works in
// 64 bits: when both ends lie inside the view's accessible indices, every index of the run does and
// none of the checked loop's wrapping sums wrapped. A run that leaves them, even one whose wrapped
// indices would come back inside, is refused, and the row takes the checked loop.
#pragma once

#include "Records.h"

#include <stddef.h>
#include <stdint.h>

#include "checked/AtomicSafetyHandle.h"

namespace liro {

// Addresses [Begin, End) of host memory.
struct ByteRange {
    uintptr_t Begin = 0;
    uintptr_t End = 0;
};

constexpr bool Overlaps(ByteRange a, ByteRange b) { return a.Begin < a.End && b.Begin < b.End && a.Begin < b.End && b.Begin < a.End; }

inline ByteRange BytesOf(const void* object, size_t size) {
    const auto begin = reinterpret_cast<uintptr_t>(object);
    return {begin, begin + size};
}

// The version word of a view, four bytes of host memory.
template <typename T>
inline ByteRange VersionWordBytes(const NativeArray<T>& view) {
    return BytesOf(view.Safety.VersionCell, sizeof(uint32_t));
}

// The lowest and highest index of a run of count >= 1 indices, in 64 bits.
struct IndexSpan {
    int64_t Lowest = 0;
    int64_t Highest = 0;
};

constexpr IndexSpan SpanOfRun(int32_t first, int32_t count, int32_t step) {
    const int64_t last = static_cast<int64_t>(first) + static_cast<int64_t>(count - 1) * step;
    return first <= last ? IndexSpan{first, last} : IndexSpan{last, first};
}

// Every index of the run lies inside MinIndex..MaxIndex and [0, Length), and the view has memory.
// An empty run (count <= 0) touches nothing and is always accessible.
template <typename T>
inline bool IsRunInsideView(const NativeArray<T>& view, int32_t first, int32_t count, int32_t step) {
    if (count <= 0) return true;
    if (view.Buffer == nullptr) return false;
    const IndexSpan span = SpanOfRun(first, count, step);
    return span.Lowest >= 0 && span.Lowest >= view.MinIndex && span.Highest <= view.MaxIndex &&
           span.Highest < view.Length;
}

// The bytes a run of a view touches; empty for an empty run. Only meaningful for a run that
// IsRunInsideView accepted.
template <typename T>
inline ByteRange RunBytes(const NativeArray<T>& view, int32_t first, int32_t count, int32_t step) {
    if (count <= 0) return {};
    const IndexSpan span = SpanOfRun(first, count, step);
    const auto base = reinterpret_cast<uintptr_t>(view.Buffer);
    return {base + static_cast<uintptr_t>(span.Lowest) * sizeof(T),
            base + static_cast<uintptr_t>(span.Highest + 1) * sizeof(T)};
}

// The run passes every access test with no host call: inside the view, and the version word
// passes the test of `versionMask` on its own (read once; a host must not change it while a job runs).
template <typename T>
inline bool IsSpanAccessible(const NativeArray<T>& view, int32_t first, int32_t count, int32_t step,
                             uint32_t versionMask) {
    namespace Safety = Torvane::Collections::LowLevel::Unsafe::AtomicSafetyHandle;
    if (count <= 0) return true;
    return IsRunInsideView(view, first, count, step) &&
           view.Safety.Version == (Safety::LoadVersionWord(view.Safety) & versionMask);
}

template <typename T>
inline bool IsSpanReadable(const NativeArray<T>& view, int32_t first, int32_t count, int32_t step) {
    return IsSpanAccessible(view, first, count, step,
                            Torvane::Collections::LowLevel::Unsafe::AtomicSafetyHandle::kReadVersionMask);
}

template <typename T>
inline bool IsSpanWritable(const NativeArray<T>& view, int32_t first, int32_t count, int32_t step) {
    return IsSpanAccessible(view, first, count, step,
                            Torvane::Collections::LowLevel::Unsafe::AtomicSafetyHandle::kWriteVersionMask);
}

}  // namespace liro
