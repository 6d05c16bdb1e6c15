#include "memory/UnsafeUtilityPatched.h"

#include "errors/ErrorReport.h"

namespace liro::UnsafeUtility {

// Any nonzero count, negative ones included, needs its addresses; only a positive count moves
// bytes.
void MemCpy(void* destination, const void* source, int64_t count) {
    if (count == 0) return;
    if (destination == nullptr) RaiseError(ExceptionArgumentNull, MessageDestination);
    if (source == nullptr) RaiseError(ExceptionArgumentNull, MessageSource);
    if (count < 0) return;
    __builtin_memcpy(destination, source, static_cast<uint64_t>(count));
}

void MemSet(void* destination, uint8_t value, int64_t count) {
    if (count == 0) return;
    if (destination == nullptr) RaiseError(ExceptionArgumentNull, MessageDestination);
    if (count < 0) return;
    __builtin_memset(destination, value, static_cast<uint64_t>(count));
}

}  // namespace liro::UnsafeUtility
