/*
 * Shares rows among threads: the caller works as thread 0 beside its helpers, all claiming bands
 * from one atomic counter, and the first exception is carried back to the caller once the helpers
 * are joined.
 */
#include "RowParallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace liro::compose {

void ForEachRowBand(int32_t rows, int threads, const std::function<void(int, int32_t, int32_t)>& work) {
    if (rows <= 0) return;
    const int count = std::clamp(threads, 1, static_cast<int>(rows));
    // Bands small enough to balance the threads, large enough to keep the counter quiet.
    const int32_t band = std::max<int32_t>(1, std::min<int32_t>(16, rows / (count * 8)));
    std::atomic<int32_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorMutex;

    auto run = [&](int thread) {
        try {
            while (!failed.load(std::memory_order_relaxed)) {
                const int32_t first = next.fetch_add(band, std::memory_order_relaxed);
                if (first >= rows) return;
                // The counter moves in whole bands, so the last one is cut: 100 rows on 4 threads
                // make bands of 3, the last holding just row 99.
                work(thread, first, std::min(rows, first + band));
            }
        } catch (...) {
            std::lock_guard lock(errorMutex);
            if (!error) error = std::current_exception();
            failed = true;
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<size_t>(count - 1));
    for (int thread = 1; thread < count; ++thread) helpers.emplace_back(run, thread);
    run(0);
    for (std::thread& helper : helpers) helper.join();
    // Needs no lock, the helpers having been joined.
    if (error) std::rethrow_exception(error);
}

}  // namespace liro::compose
