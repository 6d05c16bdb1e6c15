/*
 * Maps the lookup names from liro.h to plain functions with the agreed signatures, each passing
 * its call on to the host's own objects. ResolveService hands out the addresses, and callers then
 * use them directly. No state is kept here: ranges and patch data arrive as untyped pointers, so
 * they must really point to a WorkStealingRanges and a RangePatch.
 */
#include "Services.h"

#include <cstring>

#include "JobSystem.h"
#include "LiroError.h"
#include "SafetyCell.h"
#include "WorkStealingRanges.h"

namespace liro::host {

// Thrown as a C++ exception: it unwinds through the library's frames (they carry unwind tables)
// to the top of the worker, which hands it to the job's caller.
void AbortService(const char* exceptionTypeName, const char* message) { throw LiroError(exceptionTypeName, message); }

void CheckReadService(AtomicSafetyHandle* handle) { SafetyCell::CheckAccess(*handle, Access::Read); }

void CheckWriteService(AtomicSafetyHandle* handle) { SafetyCell::CheckAccess(*handle, Access::Write); }

// On 0, begin and end are left unwritten.
uint8_t WorkStealingRangeService(void* ranges, int32_t jobIndex, int32_t* begin, int32_t* end) {
    return static_cast<WorkStealingRanges*>(ranges)->Next(jobIndex, *begin, *end) ? 1 : 0;
}

// Null patch data leaves the job's views as they are.
void PatchRangesService(void* bufferRangePatchData, void* jobData, int32_t startIndex, int32_t count) {
    if (bufferRangePatchData != nullptr)
        static_cast<const RangePatch*>(bufferRangePatchData)->Apply(jobData, startIndex, count);
}

void* ResolveService(const char* lookupName) {
    struct Service {
        const char* name;
        void* address;
    };
    // The casts erase the signatures, so the compiler does not compare them with the function
    // types in liro.h.
    static const Service services[] = {
        {LIRO_SERVICE_ABORT, reinterpret_cast<void*>(&AbortService)},
        {LIRO_SERVICE_CHECK_READ, reinterpret_cast<void*>(&CheckReadService)},
        {LIRO_SERVICE_CHECK_WRITE, reinterpret_cast<void*>(&CheckWriteService)},
        {LIRO_SERVICE_WORK_STEALING_RANGE, reinterpret_cast<void*>(&WorkStealingRangeService)},
        {LIRO_SERVICE_PATCH_RANGES, reinterpret_cast<void*>(&PatchRangesService)},
    };
    for (const Service& service : services)
        if (std::strcmp(service.name, lookupName) == 0) return service.address;
    return nullptr;
}

}  // namespace liro::host
