// The single-run frame: one call from the host runs the record's Execute() once on this thread.
#pragma once

#include "frames/JobRecordExecute.h"

namespace Torvane::Jobs::IJobExtensions {

template <typename T>
struct JobStruct {
    // additionalPtr, bufferRangePatchData, ranges and jobIndex belong to the parallel-for protocol
    // and are not used here.
    static void Execute(T* data, void* /*additionalPtr*/, void* /*bufferRangePatchData*/, void* /*ranges*/,
                        int /*jobIndex*/) {
        ExecuteRecord(*data);
    }
};

}  // namespace Torvane::Jobs::IJobExtensions
