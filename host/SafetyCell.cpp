/*
 * Decides a container access from the buffer's current version word, throwing for a stale handle
 * before it considers the guards.
 */
#include "SafetyCell.h"

#include "LiroError.h"

namespace liro::host {

void SafetyCell::CheckAccess(const AtomicSafetyHandle& handle, Access access) {
    const uint32_t word = *handle.VersionCell;
    // Masking the low three bits compares generations alone: with Version 8, word 10 (write guard
    // set) gives 2, masked to 0, and passes; word 16, after a Release, gives 24 and throws.
    if (((word ^ handle.Version) & ~7u) != 0)
        throw LiroError("System.InvalidOperationException",
                        "The native container has been deallocated, it is not allowed to access it");
    if (access == Access::Write && (word & kWriteGuard) != 0)
        throw LiroError("System.InvalidOperationException",
                        "The native container has been declared as [ReadOnly] in the job, but you are writing to it.");
    if (access == Access::Read && (word & kReadGuard) != 0)
        throw LiroError("System.InvalidOperationException",
                        "The native container has been declared as [WriteOnly] in the job, but you are reading from it.");
}

}  // namespace liro::host
