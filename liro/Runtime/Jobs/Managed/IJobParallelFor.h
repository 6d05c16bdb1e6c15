// The parallel-for frame: asks the host for index ranges by work stealing, lets the host patch the
// record's views for each range, and runs Execute(i) for every index of every range it is given.
#pragma once

#include "Records.h"

#include "checked/WrappingInt32.h"
#include "frames/JobRecordExecute.h"
#include "services/ServiceSlots.h"

namespace Torvane::Jobs::IJobParallelForExtensions {

template <typename T>
struct ParallelForJobStruct {
    static void Execute(T* jobData, void* /*additionalPtr*/, void* bufferRangePatchData, void* ranges,
                        int32_t jobIndex) {
        // The service addresses come from the slots at two moments only: the range slot before the
        // first request, and both slots once the first range is granted. Those stay for the call.
        int32_t begin = 0;
        int32_t end = 0;
        if (reinterpret_cast<LiroWorkStealingRangeFn>(WorkStealingRangeSlot)(ranges, jobIndex, &begin, &end) == 0)
            return;
        const auto getRange = reinterpret_cast<LiroWorkStealingRangeFn>(WorkStealingRangeSlot);
        const auto patchRanges = reinterpret_cast<LiroPatchRangesFn>(PatchRangesSlot);
        do {
            // The range runs as granted: the host holds the addresses of begin and end, so the
            // loop works on copies.
            const int32_t first = begin;
            const int32_t stop = end;
            // The count goes to the host as computed, zero or negative included.
            patchRanges(bufferRangePatchData, jobData, first, liro::WrapSub(stop, first));
            for (int32_t i = first; i < stop; ++i) ExecuteRecord(*jobData, i);
        } while (getRange(ranges, jobIndex, &begin, &end) != 0);
    }
};

}  // namespace Torvane::Jobs::IJobParallelForExtensions
