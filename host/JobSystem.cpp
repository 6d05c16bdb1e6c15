#include "JobSystem.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "WorkStealingRanges.h"

namespace liro::host {
namespace {

// The pool whose worker the calling thread is, if any.
thread_local const JobSystem* currentPool = nullptr;

// The error that stopped a job: kept before the job's ranges are stopped, so that it is the one
// reported, whatever the stopped participants raise afterwards.
class FirstError {
public:
    void KeepAndStop(WorkStealingRanges& ranges) {
        {
            std::lock_guard lock(mutex_);
            if (!error_) error_ = std::current_exception();
        }
        ranges.Stop();
    }
    void Rethrow() {
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::mutex mutex_;
    std::exception_ptr error_;
};

}  // namespace

void RangePatch::Apply(void* jobData, int32_t startIndex, int32_t count) const {
    for (size_t offset : restrictedViewOffsets) {
        auto* view = reinterpret_cast<NativeArrayByte*>(static_cast<std::byte*>(jobData) + offset);
        view->MinIndex = startIndex;
        view->MaxIndex = startIndex + count - 1;
    }
}

// One running job, shared by its caller and the workers that help it. Helper places are taken
// under the pool's lock; entering and leaving under the job's own.
struct JobSystem::Job {
    const std::function<void(int)>* participant = nullptr;
    int placesLeft = 0;  // helper places not yet taken (pool lock)

    std::mutex mutex;
    std::condition_variable allLeft;
    int nextParticipant = 1;
    int inside = 0;       // helpers running
    bool closed = false;  // the caller has finished its own part: no helper enters any more

    void Help() {
        int index;
        {
            std::lock_guard lock(mutex);
            if (closed) return;
            index = nextParticipant++;
            ++inside;
        }
        (*participant)(index);
        std::lock_guard lock(mutex);
        if (--inside == 0 && closed) allLeft.notify_all();
    }
};

JobSystem::JobSystem(int workerCount) {
    const int count = std::max(workerCount, 1);
    workers_.reserve(count);
    try {
        for (int i = 0; i < count; ++i) workers_.emplace_back([this] { WorkerLoop(); });
    } catch (const std::system_error& failure) {
        // Out of threads or of memory for their stacks: the workers that started stop again, and
        // the caller learns how many could not.
        const size_t started = workers_.size();
        {
            std::lock_guard lock(mutex_);
            shuttingDown_ = true;
        }
        wake_.notify_all();
        for (auto& worker : workers_) worker.join();
        throw std::runtime_error("cannot start " + std::to_string(count) + " worker threads (" + std::to_string(started) +
                                 " started): " + failure.code().message());
    }
}

JobSystem::~JobSystem() {
    {
        std::lock_guard lock(mutex_);
        shuttingDown_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
}

bool JobSystem::OnWorker() const { return currentPool == this; }

int JobSystem::Participants(int32_t indexCount, int32_t batchSize) const {
    const int64_t batch = std::max(batchSize, 1);
    const int64_t batches = (std::max<int64_t>(indexCount, 0) + batch - 1) / batch;
    return static_cast<int>(std::clamp<int64_t>(batches, 1, WorkerCount()));
}

void JobSystem::WorkerLoop() {
    currentPool = this;
    for (;;) {
        std::shared_ptr<Job> job;
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return shuttingDown_ || !helpWanted_.empty() || !tasks_.empty(); });
            if (!helpWanted_.empty()) {
                job = helpWanted_.front();
                if (--job->placesLeft == 0) helpWanted_.pop_front();
            } else if (!tasks_.empty()) {
                task = std::move(tasks_.front());
                tasks_.pop_front();
            } else {
                return;  // shutting down with nothing left
            }
        }
        if (job) {
            job->Help();
            // A participant returns only when the job's ranges are gone: later helpers would find
            // nothing, so the places left are withdrawn.
            std::lock_guard lock(mutex_);
            if (job->placesLeft > 0) std::erase(helpWanted_, job);
        } else {
            task();
        }
    }
}

void JobSystem::Run(int participants, const std::function<void(int)>& participant) {
    if (participants <= 1) {  // one batch: no pool, no allocation, whatever the worker count
        participant(0);
        return;
    }
    const auto job = std::make_shared<Job>();
    job->participant = &participant;
    job->placesLeft = participants - 1;
    {
        std::lock_guard lock(mutex_);
        helpWanted_.push_back(job);
    }
    if (participants - 1 >= WorkerCount())
        wake_.notify_all();
    else
        for (int i = 1; i < participants; ++i) wake_.notify_one();

    participant(0);
    {
        // Places no worker took are withdrawn, so no worker wakes for a finished job.
        std::lock_guard lock(mutex_);
        if (job->placesLeft > 0) std::erase(helpWanted_, job);
    }
    std::unique_lock lock(job->mutex);
    job->closed = true;
    job->allLeft.wait(lock, [&] { return job->inside == 0; });
}

void JobSystem::RunParallelFor(LiroJobEntryFn entry, const void* record, size_t recordSize, int32_t indexCount,
                               int32_t batchSize, const RangePatch* patch) {
    const int participants = Participants(indexCount, batchSize);
    WorkStealingRanges ranges(indexCount, batchSize, participants);
    FirstError error;
    const std::function<void(int)> participant = [&](int index) {
        // Each participant runs on its own copy of the record, aligned like the record itself.
        constexpr size_t kOnStack = 1024;
        alignas(std::max_align_t) std::byte local[kOnStack];
        std::unique_ptr<std::max_align_t[]> onHeap;
        void* copy = local;
        if (recordSize > kOnStack) {
            onHeap = std::make_unique<std::max_align_t[]>((recordSize + sizeof(std::max_align_t) - 1) /
                                                          sizeof(std::max_align_t));
            copy = onHeap.get();
        }
        std::memcpy(copy, record, recordSize);
        try {
            entry(copy, nullptr, const_cast<RangePatch*>(patch), &ranges, index);
        } catch (...) {
            error.KeepAndStop(ranges);
        }
    };
    Run(participants, participant);
    error.Rethrow();
}

void JobSystem::ParallelFor(int32_t count, int32_t batchSize, const Body& body) {
    const int participants = Participants(count, batchSize);
    WorkStealingRanges ranges(count, batchSize, participants);
    FirstError error;
    const std::function<void(int)> participant = [&](int index) {
        int32_t begin = 0, end = 0;
        try {
            while (ranges.Next(index, begin, end)) body(begin, end, index);
        } catch (...) {
            error.KeepAndStop(ranges);
        }
    };
    Run(participants, participant);
    error.Rethrow();
}

void JobSystem::RunSingle(LiroJobEntryFn entry, void* record) {
    if (OnWorker()) {
        entry(record, nullptr, nullptr, nullptr, 0);
        return;
    }
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr error;
    Submit([&] {
        try {
            entry(record, nullptr, nullptr, nullptr, 0);
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    });
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return done; });
    if (error) std::rethrow_exception(error);
}

void JobSystem::Submit(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

}  // namespace liro::host
