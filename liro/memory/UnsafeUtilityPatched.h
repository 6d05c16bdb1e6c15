// Raw copies and fills of host memory, without per-element checks. A nonzero count with a null
// address is reported ("System.ArgumentNullException", "destination" or "source"); otherwise a
// count of zero or less does nothing.
#pragma once

#include <stdint.h>

namespace liro::UnsafeUtility {

void MemCpy(void* destination, const void* source, int64_t count);
void MemSet(void* destination, uint8_t value, int64_t count);
inline void MemClear(void* destination, int64_t count) { MemSet(destination, 0, count); }

}  // namespace liro::UnsafeUtility
