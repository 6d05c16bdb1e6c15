// The export's work on the host's job system: tasks added in the file's order, started while the
// memory they will need fits, taken back in that same order by the thread that writes the files.
//
// A task is admitted when nothing else is in flight, or when a worker is free and the bytes its
// plan estimates fit in the budget beside those of the tasks in flight (a task counts until it is
// taken back). A task that runs out of memory while others held memory beside it is run again
// alone, on one thread, once everything in flight has finished and the results of later tasks are
// let go; its outcome alone is final. So which files are written, and every message, do not depend on the
// worker count or on scheduling, even under memory pressure.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "host/JobSystem.h"

namespace liro::cli {

template <typename Outcome>
class ExportQueue {
public:
    // `work(alone)` must catch what it throws. `Outcome::OutOfMemory()` says whether it ran out of
    // memory. `alone` is true for the run again by itself, which should then also keep its own
    // parallel parts to one thread, as at one worker.
    using Work = std::function<Outcome(bool alone)>;

    ExportQueue(host::JobSystem& jobs, uint64_t budget) : jobs_(jobs), budget_(budget) {}
    // Waits for the work that started, which refers to the queue and the caller's locals.
    ~ExportQueue() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return working_ == 0; });
    }
    ExportQueue(const ExportQueue&) = delete;
    ExportQueue& operator=(const ExportQueue&) = delete;

    // Adds a task; returns its number, 0 for the first.
    size_t Add(uint64_t bytes, Work work) {
        std::lock_guard lock(mutex_);
        Task& task = tasks_.emplace_back();
        task.bytes = bytes;
        task.work = std::move(work);
        return tasks_.size() - 1;
    }

    // Starts what may start, without waiting.
    void Start() {
        std::lock_guard lock(mutex_);
        StartWhatMayStart();
    }

    // Waits for task `number`, the next one not taken back (tasks are taken in the order added),
    // and hands its outcome over. It counts against the budget until Release.
    Outcome Take(size_t number) {
        std::unique_lock lock(mutex_);
        Task& task = tasks_[number];
        Wait(lock, task);
        if (task.outcome.OutOfMemory() && task.shared) {
            // Everything in flight finishes; later tasks' results go, to be made again later.
            alone_ = true;
            changed_.wait(lock, [&] { return working_ == 0; });
            for (size_t later = number + 1; later < next_; ++later) Forget(tasks_[later]);
            next_ = number + 1;
            Forget(task);
            Run(task, true);
            Wait(lock, task);
            alone_ = false;
        }
        task.work = nullptr;
        return std::move(task.outcome);
    }

    // Task `number`, taken back, holds no memory any more (its file is stored).
    void Release(size_t number) {
        std::lock_guard lock(mutex_);
        Forget(tasks_[number]);
        taken_ = number + 1;
        StartWhatMayStart();
    }

private:
    struct Task {
        uint64_t bytes = 0;
        Work work;
        Outcome outcome;
        bool counted = false;  // started and not yet taken back or let go
        bool done = false;
        bool shared = false;   // other tasks held memory while it ran
    };

    void Wait(std::unique_lock<std::mutex>& lock, Task& task) {
        for (;;) {
            StartWhatMayStart();
            if (task.done) return;
            changed_.wait(lock);
        }
    }
    bool MayStart(const Task& task) const {
        if (alone_) return false;
        return inFlight_ == 0 || (inFlight_ < jobs_.WorkerCount() && bytesInFlight_ + task.bytes <= budget_);
    }
    void StartWhatMayStart() {
        while (next_ < tasks_.size() && MayStart(tasks_[next_])) {
            Task& task = tasks_[next_++];
            if (inFlight_ > 0) {
                task.shared = true;
                for (size_t other = taken_; other + 1 < next_; ++other)
                    if (tasks_[other].counted) tasks_[other].shared = true;
            }
            Run(task);
        }
    }
    // Counts the task in and runs it on a worker.
    void Run(Task& task, bool alone = false) {
        task.counted = true;
        ++inFlight_;
        ++working_;
        bytesInFlight_ += task.bytes;
        jobs_.Submit([this, &task, alone] {
            Outcome outcome = task.work(alone);
            std::lock_guard lock(mutex_);
            task.outcome = std::move(outcome);
            task.done = true;
            --working_;
            changed_.notify_all();
        });
    }
    // Counts the task out and lets its outcome go.
    void Forget(Task& task) {
        if (!task.counted) return;
        task.counted = false;
        task.done = false;
        task.shared = false;
        task.outcome = Outcome{};
        --inFlight_;
        bytesInFlight_ -= task.bytes;
    }

    host::JobSystem& jobs_;
    const uint64_t budget_;
    std::deque<Task> tasks_;  // stable addresses
    size_t next_ = 0;         // the first task not started
    size_t taken_ = 0;        // the first task not taken back
    int inFlight_ = 0;        // counted tasks
    int working_ = 0;         // started and not yet done
    uint64_t bytesInFlight_ = 0;
    bool alone_ = false;      // a task runs again by itself: nothing else starts
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace liro::cli
