#include "Runtime/Export/Unsafe/UnsafeUtilityPatched.h"

#include "format/ErrorReport.h"

namespace liro::UnsafeUtility {

void MemCpy(void* destination, const void* source, int64_t count) {
    if (count <= 0) return;
    if (destination == nullptr) RaiseError(ExceptionArgumentNull, MessageDestination);
    if (source == nullptr) RaiseError(ExceptionArgumentNull, MessageSource);
    __builtin_memcpy(destination, source, static_cast<uint64_t>(count));
}

void MemSet(void* destination, uint8_t value, int64_t count) {
    if (count <= 0) return;
    if (destination == nullptr) RaiseError(ExceptionArgumentNull, MessageDestination);
    __builtin_memset(destination, value, static_cast<uint64_t>(count));
}

}  // namespace liro::UnsafeUtility
