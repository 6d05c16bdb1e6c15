// A pool of worker threads that stands in for the engine's job system. A parallel-for job gives
// every worker its own copy of the job record (so the patch service may narrow that copy's views
// without racing the others) and hands out index ranges by work stealing. The first error raised
// on any worker wins: the other workers get no further ranges, and the error reaches the caller.
#pragma once

#include <liro/liro.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace liro::host {

// What the patch service does for the record of each range: by default nothing, leaving the
// views unrestricted; listed views are narrowed to the range about to run.
struct RangePatch {
    std::vector<size_t> restrictedViewOffsets;  // offsets of NativeArray fields in the record
    void Apply(void* jobData, int32_t startIndex, int32_t count) const;
};

class JobSystem {
public:
    explicit JobSystem(int workerCount);
    ~JobSystem();
    JobSystem(const JobSystem&) = delete;
    JobSystem& operator=(const JobSystem&) = delete;

    int WorkerCount() const { return static_cast<int>(workers_.size()); }

    // Runs a parallel-for entry over the indices 0 .. indexCount - 1 on every worker.
    void RunParallelFor(LiroJobEntryFn entry, const void* record, size_t recordSize, int32_t indexCount,
                        int32_t batchSize, const RangePatch* patch = nullptr);
    // Runs a single-run entry once, on one worker.
    void RunSingle(LiroJobEntryFn entry, void* record);

private:
    // Runs task(workerIndex) on every worker (or on worker 0 alone) and waits; rethrows the first
    // exception.
    void Dispatch(const std::function<void(int)>& task, bool allWorkers);
    void WorkerLoop(int workerIndex);
    // Keeps `error` unless an earlier one was kept.
    void RecordError(std::exception_ptr error);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int)>* task_ = nullptr;
    bool allWorkers_ = true;
    uint64_t generation_ = 0;
    int running_ = 0;
    bool shuttingDown_ = false;
    std::exception_ptr firstError_;
};

}  // namespace liro::host
