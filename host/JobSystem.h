// A pool of worker threads that stands in for the engine's job system. A parallel-for job runs on
// the calling thread and on as many workers as it has batches beyond the first (at most one per
// worker), each on its own copy of the job record (so the patch service may narrow that copy's
// views without racing the others), with index ranges handed out by work stealing. A job of one
// batch therefore never touches the pool, and a job's cost does not grow with the worker count.
// Jobs may be started from several threads at once and from inside other jobs' work: a caller
// only ever waits for helpers that are running, so nesting cannot deadlock. The first error
// raised in a job wins: its other participants get no further ranges, and the error reaches the
// caller.
#pragma once

#include <liro/liro.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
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
    ~JobSystem();  // runs what was submitted, then stops the workers
    JobSystem(const JobSystem&) = delete;
    JobSystem& operator=(const JobSystem&) = delete;

    int WorkerCount() const { return static_cast<int>(workers_.size()); }

    // How many threads a job of `indexCount` indices in batches of `batchSize` runs on: one per
    // batch, at most WorkerCount(), at least 1.
    int Participants(int32_t indexCount, int32_t batchSize) const;

    // Runs a parallel-for entry over the indices 0 .. indexCount - 1; its jobIndex is the
    // participant, 0 (the calling thread) to Participants() - 1.
    void RunParallelFor(LiroJobEntryFn entry, const void* record, size_t recordSize, int32_t indexCount,
                        int32_t batchSize, const RangePatch* patch = nullptr);
    // Runs a single-run entry once with the record itself: on the calling thread when that is
    // one of the workers, else on a worker.
    void RunSingle(LiroJobEntryFn entry, void* record);

    // The host's own parallel loop: body(begin, end, participant) for batches of [0, count) on the
    // calling thread and helping workers, as RunParallelFor. Rethrows the first exception.
    using Body = std::function<void(int32_t begin, int32_t end, int participant)>;
    void ParallelFor(int32_t count, int32_t batchSize, const Body& body);

    // Queues `task` to run on a worker. It must catch what it throws: an escaping exception ends
    // the process.
    void Submit(std::function<void()> task);

    // Whether the calling thread is one of this pool's workers.
    bool OnWorker() const;

private:
    struct Job;
    // Runs participant 0 on the calling thread and the others on helping workers, and waits for
    // every helper that started. `participant` catches what it raises.
    void Run(int participants, const std::function<void(int participant)>& participant);
    void WorkerLoop();

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> helpWanted_;  // jobs that still take helpers, served first
    std::deque<std::function<void()>> tasks_;
    bool shuttingDown_ = false;
};

}  // namespace liro::host
