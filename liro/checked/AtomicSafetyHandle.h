// The version tests made at every element access. The version word is read at the access itself
// (a plain 32-bit load) and compared with the handle's Version: reads ignore bits 1 and 2 of the
// word, writes ignore bits 0 and 2. On a mismatch the host's safety service decides; it returns
// only when the access may go ahead.
#pragma once

#include "Records.h"

namespace Torvane::Collections::LowLevel::Unsafe::AtomicSafetyHandle {

inline constexpr uint32_t kReadVersionMask = 0xFFFFFFF9u;
inline constexpr uint32_t kWriteVersionMask = 0xFFFFFFFAu;

// Out of line: hand a copy of the handle to the host's read or write service.
void CheckReadAndThrowNoEarlyOutSlow(::AtomicSafetyHandle handle);
void CheckWriteAndThrowNoEarlyOutSlow(::AtomicSafetyHandle handle);

inline uint32_t LoadVersionWord(const ::AtomicSafetyHandle& handle) {
    return *static_cast<const volatile uint32_t*>(handle.VersionCell);
}

inline void CheckReadAndThrow(const ::AtomicSafetyHandle& handle) {
    if (handle.Version != (LoadVersionWord(handle) & kReadVersionMask)) [[unlikely]]
        CheckReadAndThrowNoEarlyOutSlow(handle);
}

inline void CheckWriteAndThrow(const ::AtomicSafetyHandle& handle) {
    if (handle.Version != (LoadVersionWord(handle) & kWriteVersionMask)) [[unlikely]]
        CheckWriteAndThrowNoEarlyOutSlow(handle);
}

}  // namespace Torvane::Collections::LowLevel::Unsafe::AtomicSafetyHandle
