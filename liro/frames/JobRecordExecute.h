// The frames' static Execute would hide the record's operations from unqualified lookup, so they
// reach them through these: the job operations are free functions beside their record, found by
// argument-dependent lookup.
#pragma once

#include <stdint.h>

namespace Torvane::Jobs {

template <typename T>
inline void ExecuteRecord(T& job) {
    Execute(job);
}

template <typename T>
inline void ExecuteRecord(T& job, int32_t index) {
    Execute(job, index);
}

}  // namespace Torvane::Jobs
