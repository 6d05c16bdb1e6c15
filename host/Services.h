// The five host services the library binds by name, and the resolver that hands them out.
#pragma once

#include <liro/liro.h>

namespace liro::host {

// Returns the host service of that lookup name, or null for a name the host does not know.
void* ResolveService(const char* lookupName);

[[noreturn]] void AbortService(const char* exceptionTypeName, const char* message);
void CheckReadService(AtomicSafetyHandle* handle);
void CheckWriteService(AtomicSafetyHandle* handle);
uint8_t WorkStealingRangeService(void* ranges, int32_t jobIndex, int32_t* begin, int32_t* end);
void PatchRangesService(void* bufferRangePatchData, void* jobData, int32_t startIndex, int32_t count);

}  // namespace liro::host
