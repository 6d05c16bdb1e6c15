// The host's JobRanges for a parallel-for job: every worker starts with its own contiguous share
// of the indices and takes batches from its front; a worker whose share is gone steals the upper
// half of the largest share left. Stop() makes every later request answer "no more work".
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace liro::host {

class WorkStealingRanges {
public:
    WorkStealingRanges(int32_t indexCount, int32_t batchSize, int workerCount)
        : WorkStealingRanges(0, indexCount, batchSize, workerCount) {}
    // The indices firstIndex .. firstIndex + indexCount - 1.
    WorkStealingRanges(int32_t firstIndex, int32_t indexCount, int32_t batchSize, int workerCount);

    bool Next(int worker, int32_t& begin, int32_t& end);
    // Release and acquire: whatever the stopping thread did before Stop() is visible to a thread
    // that has seen Stopped().
    void Stop() { stopped_.store(true, std::memory_order_release); }
    bool Stopped() const { return stopped_.load(std::memory_order_acquire); }

private:
    struct alignas(64) Share {
        std::atomic<uint64_t> range{0};  // begin in the low half, end in the high half
    };
    static uint64_t Pack(uint32_t begin, uint32_t end) { return uint64_t{end} << 32 | begin; }

    bool TakeBatch(Share& share, int32_t& begin, int32_t& end);
    bool Steal(int thief);

    int workerCount_;
    int32_t batchSize_;
    std::unique_ptr<Share[]> shares_;
    std::atomic<bool> stopped_{false};
};

}  // namespace liro::host
