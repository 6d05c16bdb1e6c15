// Checked element access on the host's views. The passing path is inline: the range test, the
// bounds of the memory itself, and the version test. Everything that reports is out of line.
//
// A view that keeps the host's invariants (0 <= MinIndex, MaxIndex < Length) fails exactly where
// its MinIndex..MaxIndex says. A view that breaks them can still never reach outside
// Buffer[0 .. Length): an index below 0 or at Length or above fails as out of range, and a view
// with no memory but a nonzero Length fails its first access as a null argument ("source" for a
// read, "destination" for a write).
#pragma once

#include "Records.h"

#include "checked/AtomicSafetyHandle.h"

namespace liro {

namespace Safety = Torvane::Collections::LowLevel::Unsafe::AtomicSafetyHandle;

template <typename T>
[[noreturn]] void FailOutOfRangeError(const NativeArray<T>& view, int32_t index);
[[noreturn]] void FailNullBufferRead();
[[noreturn]] void FailNullBufferWrite();

// The memory bound 0 <= index < Length is one signed 64-bit comparison: a negative index, taken
// as unsigned 32-bit, lies above every Length, and a negative Length admits no index at all.
template <typename T>
inline bool IsOutsideAccessibleRange(const NativeArray<T>& view, int32_t index) {
    return index < view.MinIndex || index > view.MaxIndex ||
           static_cast<int64_t>(static_cast<uint32_t>(index)) >= static_cast<int64_t>(view.Length);
}

template <typename T>
inline void CheckElementReadAccess(const NativeArray<T>& view, int32_t index) {
    if (IsOutsideAccessibleRange(view, index)) [[unlikely]]
        FailOutOfRangeError(view, index);
    if (view.Buffer == nullptr) [[unlikely]]
        FailNullBufferRead();
    Safety::CheckReadAndThrow(view.Safety);
}

template <typename T>
inline void CheckElementWriteAccess(const NativeArray<T>& view, int32_t index) {
    if (IsOutsideAccessibleRange(view, index)) [[unlikely]]
        FailOutOfRangeError(view, index);
    if (view.Buffer == nullptr) [[unlikely]]
        FailNullBufferWrite();
    Safety::CheckWriteAndThrow(view.Safety);
}

// Checked read.
template <typename T>
inline T get_Item(const NativeArray<T>& view, int32_t index) {
    CheckElementReadAccess(view, index);
    return view.Buffer[index];
}

// Checked write.
template <typename T>
inline void set_Item(const NativeArray<T>& view, int32_t index, T value) {
    CheckElementWriteAccess(view, index);
    view.Buffer[index] = value;
}

template <typename T>
inline int32_t get_Length(const NativeArray<T>& view) {
    return view.Length;
}

}  // namespace liro
