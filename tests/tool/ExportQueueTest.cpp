// The export's task queue on the job system, with tasks that report instead of decoding: outcomes
// come back in the order added, the budget and the workers bound what runs at once, and a task that
// runs out of memory beside others runs again alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/ExportQueue.h"
#include "host/JobSystem.h"

namespace liro::cli {
namespace {

struct Outcome {
    int number = -1;
    bool alone = false;
    bool outOfMemory = false;
    bool OutOfMemory() const { return outOfMemory; }
};

// What ran at once, seen from inside the tasks.
struct Watch {
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> mostBytes{0};

    void Enter(uint64_t taskBytes) {
        const int now = ++running;
        int most = mostRunning;
        while (now > most && !mostRunning.compare_exchange_weak(most, now)) {}
        const uint64_t held = bytes += taskBytes;
        uint64_t mostHeld = mostBytes;
        while (held > mostHeld && !mostBytes.compare_exchange_weak(mostHeld, held)) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    void Leave(uint64_t taskBytes) {
        bytes -= taskBytes;
        --running;
    }
};

TEST(ExportQueueTest, InOrderWithinTheWorkersAndTheBudget) {
    for (const int workers : {1, 3, 8}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        host::JobSystem jobs(workers);
        Watch watch;
        ExportQueue<Outcome> queue(jobs, 100);
        std::vector<size_t> numbers;
        for (int i = 0; i < 24; ++i) {
            const uint64_t bytes = i % 3 == 0 ? 60 : 20;
            numbers.push_back(queue.Add(bytes, [&watch, i, bytes](bool alone) {
                watch.Enter(bytes);
                watch.Leave(bytes);
                return Outcome{i, alone, false};
            }));
        }
        queue.Start();
        for (int i = 0; i < 24; ++i) {
            const Outcome outcome = queue.Take(numbers[static_cast<size_t>(i)]);
            EXPECT_EQ(outcome.number, i);
            EXPECT_FALSE(outcome.alone);
            queue.Release(numbers[static_cast<size_t>(i)]);
        }
        EXPECT_LE(watch.mostRunning, workers);
        EXPECT_LE(watch.mostBytes, 100u);
    }
}

// Task 2 runs out of memory unless it runs alone. Beside others (four workers, the tasks before it
// counted in) it is run again alone, after the others, and that outcome is the one taken; at one
// worker nothing is ever in flight beside it, so its failure stands as it is.
TEST(ExportQueueTest, OutOfMemoryBesideOthersRunsAgainAlone) {
    for (const int workers : {1, 4}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        host::JobSystem jobs(workers);
        ExportQueue<Outcome> queue(jobs, 1000);
        std::atomic<int> running{0};
        std::mutex mutex;
        std::vector<int> runs(6, 0);
        std::vector<size_t> numbers;
        for (int i = 0; i < 6; ++i)
            numbers.push_back(queue.Add(10, [&, i](bool alone) {
                ++running;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                {
                    std::lock_guard lock(mutex);
                    ++runs[static_cast<size_t>(i)];
                }
                --running;
                return Outcome{i, alone, i == 2 && !alone};
            }));
        queue.Start();
        for (int i = 0; i < 6; ++i) {
            const Outcome outcome = queue.Take(numbers[static_cast<size_t>(i)]);
            EXPECT_EQ(outcome.number, i);
            if (i == 2) {
                EXPECT_EQ(outcome.alone, workers > 1);
                EXPECT_EQ(outcome.outOfMemory, workers == 1);
            }
            queue.Release(numbers[static_cast<size_t>(i)]);
        }
        EXPECT_EQ(runs[2], workers > 1 ? 2 : 1);
        EXPECT_EQ(runs[0], 1);
    }
}

}  // namespace
}  // namespace liro::cli
