/*
 * Splits an index range among workers and hands it out in batches without a lock. Next takes from
 * the worker's own share first, and once that is empty moves half of another share into it and
 * tries again. Both bounds of a share sit in one 64-bit word, so an owner and a thief are settled
 * by compare-and-exchange. Each worker number must be used by one thread at a time.
 */
#include "WorkStealingRanges.h"

#include <algorithm>
#include <cstdint>

namespace liro::host {

WorkStealingRanges::WorkStealingRanges(int32_t firstIndex, int32_t indexCount, int32_t batchSize, int workerCount)
    : workerCount_(std::max(workerCount, 1)), batchSize_(std::max(batchSize, 1)),
      shares_(std::make_unique<Share[]>(workerCount_)) {
    const int64_t first = std::max(firstIndex, 0);
    // A range that would run past INT32_MAX is cut short, so every bound fits int32_t.
    const int64_t count = std::min<int64_t>(std::max(indexCount, 0), INT32_MAX - first);
    for (int w = 0; w < workerCount_; ++w) {
        // Each end equals the next begin, so nothing is lost to rounding: 10 indices for 4 workers
        // give 0..2, 2..5, 5..7 and 7..10, ends exclusive.
        const auto begin = static_cast<uint32_t>(first + count * w / workerCount_);
        const auto end = static_cast<uint32_t>(first + count * (w + 1) / workerCount_);
        shares_[w].range.store(Pack(begin, end), std::memory_order_relaxed);
    }
}

bool WorkStealingRanges::TakeBatch(Share& share, int32_t& begin, int32_t& end) {
    uint64_t packed = share.range.load(std::memory_order_acquire);
    for (;;) {
        const auto b = static_cast<uint32_t>(packed);
        const auto e = static_cast<uint32_t>(packed >> 32);
        if (b >= e) return false;
        const uint32_t taken = std::min<uint32_t>(e - b, static_cast<uint32_t>(batchSize_));
        // A failed exchange reloads packed, so the next pass sees what a thief left.
        if (share.range.compare_exchange_weak(packed, Pack(b + taken, e), std::memory_order_acq_rel)) {
            begin = static_cast<int32_t>(b);
            end = static_cast<int32_t>(b + taken);
            return true;
        }
    }
}

bool WorkStealingRanges::Steal(int thief) {
    for (;;) {
        int victim = -1;
        uint32_t largest = 0;
        uint64_t victimRange = 0;
        for (int w = 0; w < workerCount_; ++w) {
            if (w == thief) continue;
            const uint64_t packed = shares_[w].range.load(std::memory_order_acquire);
            const uint32_t left = static_cast<uint32_t>(packed >> 32) - static_cast<uint32_t>(packed);
            if (static_cast<uint32_t>(packed) < static_cast<uint32_t>(packed >> 32) && left > largest) {
                victim = w;
                largest = left;
                victimRange = packed;
            }
        }
        // A range between a thief's exchange and its store is in no share, so a worker may finish
        // here while that thief still has work to run.
        if (victim < 0) return false;
        const auto b = static_cast<uint32_t>(victimRange);
        const auto e = static_cast<uint32_t>(victimRange >> 32);
        // Rounding down lets a single index move: 7..8 leaves the victim 7..7.
        const uint32_t middle = b + (e - b) / 2;
        if (shares_[victim].range.compare_exchange_strong(victimRange, Pack(b, middle), std::memory_order_acq_rel)) {
            // The thief's own share is empty, and thieves never touch an empty share.
            shares_[thief].range.store(Pack(middle, e), std::memory_order_release);
            return true;
        }
    }
}

bool WorkStealingRanges::Next(int worker, int32_t& begin, int32_t& end) {
    if (worker < 0 || worker >= workerCount_) return false;
    // Repeats after a steal because another thief may empty the new share first.
    while (!stopped_.load(std::memory_order_relaxed)) {
        if (TakeBatch(shares_[worker], begin, end)) return true;
        if (!Steal(worker)) return false;
    }
    return false;
}

}  // namespace liro::host
