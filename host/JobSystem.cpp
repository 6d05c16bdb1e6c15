#include "JobSystem.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

#include "WorkStealingRanges.h"

namespace liro::host {

void RangePatch::Apply(void* jobData, int32_t startIndex, int32_t count) const {
    for (size_t offset : restrictedViewOffsets) {
        auto* view = reinterpret_cast<NativeArrayByte*>(static_cast<std::byte*>(jobData) + offset);
        view->MinIndex = startIndex;
        view->MaxIndex = startIndex + count - 1;
    }
}

JobSystem::JobSystem(int workerCount) {
    const int count = std::max(workerCount, 1);
    workers_.reserve(count);
    for (int i = 0; i < count; ++i) workers_.emplace_back([this, i] { WorkerLoop(i); });
}

JobSystem::~JobSystem() {
    {
        std::lock_guard lock(mutex_);
        shuttingDown_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
}

void JobSystem::WorkerLoop(int workerIndex) {
    uint64_t seen = 0;
    for (;;) {
        const std::function<void(int)>* task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return shuttingDown_ || generation_ != seen; });
            if (shuttingDown_) return;
            seen = generation_;
            task = task_;
            if (!allWorkers_ && workerIndex != 0) continue;
        }
        try {
            (*task)(workerIndex);
        } catch (...) {
            RecordError(std::current_exception());
        }
        std::lock_guard lock(mutex_);
        if (--running_ == 0) done_.notify_all();
    }
}

void JobSystem::RecordError(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    if (!firstError_) firstError_ = std::move(error);
}

void JobSystem::Dispatch(const std::function<void(int)>& task, bool allWorkers) {
    std::exception_ptr error;
    {
        std::unique_lock lock(mutex_);
        task_ = &task;
        allWorkers_ = allWorkers;
        running_ = allWorkers ? WorkerCount() : 1;
        firstError_ = nullptr;
        ++generation_;
        wake_.notify_all();
        done_.wait(lock, [&] { return running_ == 0; });
        task_ = nullptr;
        error = std::exchange(firstError_, nullptr);
    }
    if (error) std::rethrow_exception(error);
}

void JobSystem::RunParallelFor(LiroJobEntryFn entry, const void* record, size_t recordSize, int32_t indexCount,
                               int32_t batchSize, const RangePatch* patch) {
    WorkStealingRanges ranges(indexCount, batchSize, WorkerCount());
    const std::function<void(int)> task = [&](int workerIndex) {
        // Each worker runs on its own copy of the record, aligned like the record itself.
        auto copy = std::make_unique<std::max_align_t[]>((recordSize + sizeof(std::max_align_t) - 1) /
                                                         sizeof(std::max_align_t));
        std::memcpy(copy.get(), record, recordSize);
        try {
            entry(copy.get(), nullptr, const_cast<RangePatch*>(patch), &ranges, workerIndex);
        } catch (...) {
            // Kept before the other workers are stopped, so that the error that stopped the job
            // is the one reported, whatever the stopped workers raise afterwards.
            RecordError(std::current_exception());
            ranges.Stop();
        }
    };
    Dispatch(task, true);
}

void JobSystem::RunSingle(LiroJobEntryFn entry, void* record) {
    const std::function<void(int)> task = [&](int) { entry(record, nullptr, nullptr, nullptr, 0); };
    Dispatch(task, false);
}

}  // namespace liro::host
