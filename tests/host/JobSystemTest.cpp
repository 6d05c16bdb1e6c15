// The reference host's job system: work stealing hands out every index exactly once, every worker
// runs on its own copy of the record, the first error wins and stops the other workers, and the
// host's own safety errors and range patching reach the caller through the decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestLibrary.h"
#include "host/Services.h"
#include "host/WorkStealingRanges.h"

namespace liro::test {
namespace {

using host::JobSystem;
using host::WorkStealingRanges;

struct Split {
    int32_t count, batch;
    int workers;
};

std::string Describe(const Split& s) {
    return "count " + std::to_string(s.count) + ", batch " + std::to_string(s.batch) + ", workers " +
           std::to_string(s.workers);
}

std::vector<Split> Splits(std::initializer_list<int32_t> counts, std::initializer_list<int32_t> batches,
                          std::initializer_list<int> workers) {
    std::vector<Split> splits;
    for (int32_t count : counts)
        for (int32_t batch : batches)
            for (int w : workers) splits.push_back({count, batch, w});
    return splits;
}

TEST(WorkStealing, HandsOutEveryIndexExactlyOnce) {
    for (const Split& split : Splits({0, 1, 2, 7, 100, 1000, 4097}, {1, 3, 64, 5000}, {1, 2, 3, 8, 33})) {
        SCOPED_TRACE(Describe(split));
        WorkStealingRanges ranges(split.count, split.batch, split.workers);
        std::vector<std::vector<std::pair<int32_t, int32_t>>> taken(split.workers);
        std::vector<std::thread> threads;
        for (int w = 0; w < split.workers; ++w)
            threads.emplace_back([&, w] {
                int32_t begin = 0, end = 0;
                while (ranges.Next(w, begin, end)) taken[w].emplace_back(begin, end);
            });
        for (std::thread& thread : threads) thread.join();
        std::vector<int> hits(split.count, 0);
        for (const auto& worker : taken)
            for (const auto& [begin, end] : worker) {
                ASSERT_LT(begin, end);
                ASSERT_LE(end - begin, split.batch);
                ASSERT_GE(begin, 0);
                ASSERT_LE(end, split.count);
                for (int32_t i = begin; i < end; ++i) ++hits[i];
            }
        for (int32_t i = 0; i < split.count; ++i) ASSERT_EQ(hits[i], 1) << "index " << i;
    }
}

TEST(WorkStealing, AnswersNoMoreWorkWhenStoppedOrAskedByAStranger) {
    WorkStealingRanges ranges(10, 2, 2);
    int32_t begin = 0, end = 0;
    EXPECT_FALSE(ranges.Next(2, begin, end));
    EXPECT_FALSE(ranges.Next(-1, begin, end));
    ASSERT_TRUE(ranges.Next(0, begin, end));
    ranges.Stop();
    EXPECT_FALSE(ranges.Next(0, begin, end));
    EXPECT_FALSE(ranges.Next(1, begin, end));
}

// A parallel-for entry of the host's own, driven by the bound services like the library's frame:
// it counts every index it runs and notes the record copy each worker was given.
struct CountingRecord {
    std::atomic<int>* hits;
    const void* original;
    std::atomic<const void*>* copies;  // one per worker
    int32_t tag;
};

void CountingEntry(void* jobData, void*, void* bufferRangePatchData, void* ranges, int32_t jobIndex) {
    auto* record = static_cast<CountingRecord*>(jobData);
    record->copies[jobIndex].store(jobData);
    EXPECT_EQ(record->tag, 0x600D);
    int32_t begin = 0, end = 0;
    while (host::WorkStealingRangeService(ranges, jobIndex, &begin, &end) != 0) {
        host::PatchRangesService(bufferRangePatchData, jobData, begin, end - begin);
        for (int32_t i = begin; i < end; ++i) record->hits[i].fetch_add(1);
    }
}

TEST(JobSystemParallelFor, RunsEveryIndexOnceOnPerParticipantCopiesOfTheRecord) {
    // One participant per batch, at most one per worker. The calling thread is participant 0 and
    // always runs; a helper that comes when the work is gone does not run the entry at all.
    for (const int workers : {1, 4, 16}) {
        JobSystem jobs(workers);
        for (const Split& split : Splits({0, 1, 5, 1000}, {1, 7, 2000}, {workers})) {
            SCOPED_TRACE(Describe(split));
            const int32_t batches = (split.count + split.batch - 1) / split.batch;
            const int participants = std::clamp(batches, 1, workers);
            EXPECT_EQ(jobs.Participants(split.count, split.batch), participants);
            std::vector<std::atomic<int>> hits(split.count);
            std::vector<std::atomic<const void*>> copies(workers);
            CountingRecord record{hits.data(), nullptr, copies.data(), 0x600D};
            record.original = &record;
            jobs.RunParallelFor(&CountingEntry, &record, sizeof record, split.count, split.batch);
            for (int32_t i = 0; i < split.count; ++i) ASSERT_EQ(hits[i].load(), 1) << "index " << i;
            EXPECT_NE(copies[0].load(), nullptr);
            std::set<const void*> distinct;
            size_t ran = 0;
            for (int p = 0; p < workers; ++p) {
                if (copies[p].load() == nullptr) continue;
                EXPECT_LT(p, participants);
                EXPECT_NE(copies[p].load(), &record);
                distinct.insert(copies[p].load());
                ++ran;
            }
            EXPECT_EQ(distinct.size(), ran);
        }
    }
}

TEST(JobSystemParallelFor, SurvivesManyJobsInARow) {
    JobSystem jobs(6);
    for (int job = 0; job < 300; ++job) {
        std::vector<std::atomic<int>> hits(37);
        std::vector<std::atomic<const void*>> copies(6);
        CountingRecord record{hits.data(), nullptr, copies.data(), 0x600D};
        jobs.RunParallelFor(&CountingEntry, &record, sizeof record, 37, 1 + job % 5);
        for (const auto& hit : hits) ASSERT_EQ(hit.load(), 1) << "job " << job;
    }
}

// The threads that ran a job's participants.
struct ThreadsRecord {
    std::mutex* mutex;
    std::set<std::thread::id>* threads;
};

void ThreadsEntry(void* jobData, void*, void*, void* ranges, int32_t jobIndex) {
    auto* record = static_cast<ThreadsRecord*>(jobData);
    int32_t begin = 0, end = 0;
    while (host::WorkStealingRangeService(ranges, jobIndex, &begin, &end) != 0) {
        std::lock_guard lock(*record->mutex);
        record->threads->insert(std::this_thread::get_id());
    }
}

TEST(JobSystemParallelFor, AJobOfOneBatchRunsOnTheCallingThreadAloneWhateverTheWorkerCount) {
    for (const int workers : {1, 15}) {
        JobSystem jobs(workers);
        for (const auto& [count, batch] : std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {5, 5}, {3, 64}}) {
            std::mutex mutex;
            std::set<std::thread::id> threads;
            ThreadsRecord record{&mutex, &threads};
            jobs.RunParallelFor(&ThreadsEntry, &record, sizeof record, count, batch);
            EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()}) << workers << " workers";
            threads.clear();
            jobs.ParallelFor(count, batch, [&](int32_t, int32_t, int participant) {
                EXPECT_EQ(participant, 0);
                threads.insert(std::this_thread::get_id());
            });
            EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()}) << workers << " workers";
        }
    }
}

TEST(JobSystemParallelFor, JobsFromSeveralThreadsAndFromInsideJobsAllFinish) {
    // Four threads each run jobs whose batches start jobs of their own, on a pool of three.
    JobSystem jobs(3);
    std::atomic<int> inner{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            for (int round = 0; round < 20; ++round)
                jobs.ParallelFor(16, 1, [&](int32_t begin, int32_t end, int) {
                    for (int32_t i = begin; i < end; ++i)
                        jobs.ParallelFor(8, 2, [&](int32_t b, int32_t e, int) { inner.fetch_add(e - b); });
                });
        });
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(inner.load(), 4 * 20 * 16 * 8);
}

TEST(JobSystemParallelFor, TheFirstExceptionOfTheHostsOwnLoopReachesTheCaller) {
    JobSystem jobs(4);
    std::atomic<int> ran{0};
    try {
        jobs.ParallelFor(100, 1, [&](int32_t begin, int32_t, int) {
            ran.fetch_add(1);
            if (begin == 0) throw std::runtime_error("batch 0");
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "batch 0");
    }
    EXPECT_LE(ran.load(), 100);
}

TEST(JobSystemSubmit, RunsEveryTaskOnAWorkerBeforeThePoolGoes) {
    std::atomic<int> onWorkers{0};
    {
        JobSystem jobs(2);
        for (int i = 0; i < 50; ++i) jobs.Submit([&] { onWorkers.fetch_add(jobs.OnWorker() ? 1 : 0); });
        EXPECT_FALSE(jobs.OnWorker());
    }
    EXPECT_EQ(onWorkers.load(), 50);
}

struct SingleRunRecord {
    int calls = 0;
    void* data = nullptr;
    void* ranges = reinterpret_cast<void*>(1);
    std::thread::id thread;
};

void SingleRunEntry(void* data, void*, void*, void* ranges, int32_t) {
    auto* record = static_cast<SingleRunRecord*>(data);
    ++record->calls;
    record->data = data;
    record->ranges = ranges;
    record->thread = std::this_thread::get_id();
}

TEST(JobSystemSingleRun, RunsTheEntryOnceOnAWorkerWithTheRecordItself) {
    JobSystem jobs(3);
    SingleRunRecord record;
    jobs.RunSingle(&SingleRunEntry, &record);
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.data, &record);
    EXPECT_EQ(record.ranges, nullptr);
    EXPECT_NE(record.thread, std::this_thread::get_id());
}

// Worker 0's first index is 0 and worker 1's is 50 (each starts on its own share). Worker 0 fails
// at index 0 once worker 1 holds index 50; worker 1 waits until the job system has stopped the
// ranges, then finds no more work and raises an error of its own, which must not replace the first.
struct FailingRecord {
    std::atomic<int>* hits;
    std::atomic<bool>* sawNoMoreWork;
};

// Waits for `condition`; a guard against hanging, not a measurement.
template <typename Condition>
bool WaitFor(Condition&& condition) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::yield();
    }
    return true;
}

void FirstErrorEntry(void* jobData, void*, void*, void* ranges, int32_t jobIndex) {
    auto* record = static_cast<FailingRecord*>(jobData);
    int32_t begin = 0, end = 0;
    while (host::WorkStealingRangeService(ranges, jobIndex, &begin, &end) != 0) {
        for (int32_t i = begin; i < end; ++i) {
            if (i == 0) {
                if (!WaitFor([&] { return record->hits[50].load() == 1; })) ADD_FAILURE() << "worker 1 never started";
                throw host::LiroError("First", "raised at index 0");
            }
            record->hits[i].fetch_add(1);
            if (!WaitFor([&] { return static_cast<WorkStealingRanges*>(ranges)->Stopped(); })) {
                ADD_FAILURE() << "the ranges were never stopped";
                return;
            }
            record->sawNoMoreWork->store(host::WorkStealingRangeService(ranges, jobIndex, &begin, &end) == 0);
            throw host::LiroError("Second", "raised after the stop");
        }
    }
}

TEST(JobSystemParallelFor, TheFirstErrorWinsAndStopsTheOtherWorkers) {
    JobSystem jobs(2);
    std::vector<std::atomic<int>> hits(100);
    std::atomic<bool> sawNoMoreWork{false};
    FailingRecord record{hits.data(), &sawNoMoreWork};
    const host::LiroError error =
        CaptureError([&] { jobs.RunParallelFor(&FirstErrorEntry, &record, sizeof record, 100, 1); });
    EXPECT_EQ(error.TypeName(), "First");
    EXPECT_TRUE(sawNoMoreWork.load());
    for (int32_t i = 0; i < 100; ++i) EXPECT_EQ(hits[i].load(), i == 50 ? 1 : 0) << i;
    // The job system is still usable afterwards.
    std::vector<std::atomic<int>> moreHits(10);
    std::vector<std::atomic<const void*>> copies(2);
    CountingRecord counting{moreHits.data(), nullptr, copies.data(), 0x600D};
    jobs.RunParallelFor(&CountingEntry, &counting, sizeof counting, 10, 1);
    for (const auto& hit : moreHits) EXPECT_EQ(hit.load(), 1);
}

// ---- Through the library's decoder ------------------------------------------------------------

constexpr Color32 kUntouched{200, 201, 202, 203};

// An 8-bit RGB layer of `rows` rows of kWidth pixels filling its destination; the planes hold
// only the first `rowsWithSamples` rows.
class DecoderOnWorkers : public ::testing::Test {
protected:
    static constexpr int32_t kWidth = 8;

    void MakeLayer(int32_t rows, int32_t rowsWithSamples) {
        rows_ = rows;
        plane_.resize(static_cast<size_t>(kWidth) * rowsWithSamples);
        for (size_t i = 0; i < plane_.size(); ++i) plane_[i] = static_cast<uint8_t>(i % 199);
        pixels_.assign(static_cast<size_t>(kWidth) * rows, kUntouched);
        job_.Rect = Rectangle{0, 0, kWidth, rows};
        job_.DstWidth = kWidth;
        job_.ByteDepth = 1;
        job_.DecodeType = RowDecodeType_Rgb;
        job_.ColorChannel0 = job_.ColorChannel1 = job_.ColorChannel2 = views_.View(plane_);
        planeCell_ = &views_.LastCell();
        job_.ColorChannel3 = job_.ColorModeData = views_.Empty();
        job_.DstPixels = views_.View(pixels_);
        pixelCell_ = &views_.LastCell();
    }

    void Run(JobSystem& jobs, int32_t batch, const host::RangePatch* patch = nullptr) {
        jobs.RunParallelFor(TestLibrary().DecoderEntry(), &job_, sizeof job_, rows_, batch, patch);
    }

    // Whether row k holds its decoded pixels; fails the test for a row that is only partly so.
    bool RowDecoded(int32_t k) const {
        int decoded = 0;
        for (int32_t x = 0; x < kWidth; ++x) {
            const Color32 p = pixels_[static_cast<size_t>(k) * kWidth + x];
            const size_t s = static_cast<size_t>(k) * kWidth + x;
            if (s < plane_.size() && p.r == plane_[s] && p.g == plane_[s] && p.b == plane_[s])
                ++decoded;
            else
                EXPECT_TRUE(p.r == kUntouched.r && p.g == kUntouched.g && p.b == kUntouched.b) << k << "," << x;
        }
        EXPECT_TRUE(decoded == 0 || decoded == kWidth) << "row " << k << " is partly decoded";
        return decoded == kWidth;
    }

    ViewFactory views_;
    std::vector<uint8_t> plane_;
    std::vector<Color32> pixels_;
    host::SafetyCell* planeCell_ = nullptr;
    host::SafetyCell* pixelCell_ = nullptr;
    LiroDecoderJob job_{};
    int32_t rows_ = 0;
};

TEST_F(DecoderOnWorkers, ALayerWhoseLaterRowsFailReportsOneOfThemAndNoRowIsHalfDone) {
    constexpr int32_t kRows = 64, kRowsWithSamples = 20;
    MakeLayer(kRows, kRowsWithSamples);
    JobSystem jobs(4);
    const host::LiroError error = CaptureError([&] { Run(jobs, 1); });
    EXPECT_EQ(error.TypeName(), "System.IndexOutOfRangeException");
    // Every failing row stops at its first sample, index k * kWidth for some k >= 20.
    bool known = false;
    for (int32_t k = kRowsWithSamples; k < kRows; ++k)
        known |= error.Message() == "Index " + std::to_string(k * kWidth) + " is out of range of '" +
                                        std::to_string(kRowsWithSamples * kWidth) + "' Length.";
    EXPECT_TRUE(known) << error.Message();
    for (int32_t k = 0; k < kRows; ++k) {
        const bool decoded = RowDecoded(k);
        if (k >= kRowsWithSamples) {
            EXPECT_FALSE(decoded) << k;
        }
    }
}

TEST_F(DecoderOnWorkers, TheHostsOwnSafetyErrorsReachTheCaller) {
    struct Case {
        const char* name;
        bool onPlanes;  // else on the destination
        void (*change)(host::SafetyCell&);
        std::string message;
    };
    const Case cases[] = {
        {"released planes", true, [](host::SafetyCell& cell) { cell.Release(); },
         "The native container has been deallocated, it is not allowed to access it"},
        {"released destination", false, [](host::SafetyCell& cell) { cell.Release(); },
         "The native container has been deallocated, it is not allowed to access it"},
        {"write-guarded destination", false,
         [](host::SafetyCell& cell) { cell.SetGuards(host::SafetyCell::kWriteGuard); },
         "The native container has been declared as [ReadOnly] in the job, but you are writing to it."},
        {"read-guarded destination", false,
         [](host::SafetyCell& cell) { cell.SetGuards(host::SafetyCell::kReadGuard); },
         "The native container has been declared as [WriteOnly] in the job, but you are reading from it."},
        {"read-guarded planes", true, [](host::SafetyCell& cell) { cell.SetGuards(host::SafetyCell::kReadGuard); },
         "The native container has been declared as [WriteOnly] in the job, but you are reading from it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeLayer(16, 16);
        c.change(c.onPlanes ? *planeCell_ : *pixelCell_);
        JobSystem jobs(4);
        const host::LiroError error = CaptureError([&] { Run(jobs, 2); });
        EXPECT_EQ(error.TypeName(), "System.InvalidOperationException");
        EXPECT_EQ(error.Message(), c.message);
        for (int32_t k = 0; k < 16; ++k) EXPECT_FALSE(RowDecoded(k)) << k;
    }
}

TEST_F(DecoderOnWorkers, WriteGuardedPlanesDoNotStopTheDecoder) {
    MakeLayer(16, 16);
    planeCell_->SetGuards(host::SafetyCell::kWriteGuard);  // the decoder only reads them
    JobSystem jobs(4);
    Run(jobs, 3);
    for (int32_t k = 0; k < 16; ++k) EXPECT_TRUE(RowDecoded(k)) << k;
}

const std::string kExplanation =
    "ReadWriteBuffers are restricted to only read & write the element at the job index. You can use double "
    "buffering strategies to avoid race conditions due to reading & writing in parallel to the same elements "
    "from a job.";

TEST_F(DecoderOnWorkers, RestrictingTheViewsToTheRangeMakesTheDecoderFail) {
    // The decoder addresses pixels, not row indices: restricted to rows [0, 4), the first row
    // fails at its pixel 4.
    MakeLayer(4, 4);
    host::RangePatch patch{{offsetof(LiroDecoderJob, DstPixels)}};
    JobSystem one(1);
    const host::LiroError error = CaptureError([&] { Run(one, 4, &patch); });
    EXPECT_EQ(error.TypeName(), "System.IndexOutOfRangeException");
    EXPECT_EQ(error.Message(),
              "Index 4 is out of restricted IJobParallelFor range [0...3] in ReadWriteBuffer.\n" + kExplanation);
    EXPECT_EQ(job_.DstPixels.MaxIndex, 4 * kWidth - 1);  // the caller's record is not patched

    // On several workers some range fails the same way.
    MakeLayer(64, 64);
    patch.restrictedViewOffsets = {offsetof(LiroDecoderJob, ColorChannel0)};
    JobSystem four(4);
    const host::LiroError anyRange = CaptureError([&] { Run(four, 2, &patch); });
    const std::string& message = anyRange.Message();
    EXPECT_EQ(message.rfind("Index ", 0), 0u) << message;
    EXPECT_NE(message.find(" is out of restricted IJobParallelFor range ["), std::string::npos) << message;
    EXPECT_TRUE(message.ends_with("] in ReadWriteBuffer.\n" + kExplanation)) << message;
}

TEST_F(DecoderOnWorkers, PatchingPerWorkerCopiesIsRaceFree) {
    // The patch narrows a view the RGB rows never touch, on every range of many workers at once;
    // each worker patches only its own copy of the record. Enough rows that the workers overlap:
    // with one record shared by all of them, ThreadSanitizer reports the patches racing.
    constexpr int32_t kRows = 2048;
    MakeLayer(kRows, kRows);
    host::RangePatch patch{{offsetof(LiroDecoderJob, ColorChannel3), offsetof(LiroDecoderJob, ColorModeData)}};
    JobSystem jobs(8);
    Run(jobs, 1, &patch);
    for (int32_t k = 0; k < kRows; ++k) ASSERT_TRUE(RowDecoded(k)) << k;
}

}  // namespace
}  // namespace liro::test
