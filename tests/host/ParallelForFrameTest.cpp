// The job frames, driven through the entries of libliro.so with scripted range and patch
// services: which ranges run, what the patch service is told, and when the frame stops.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "TestLibrary.h"

// The range service returns a boolean, of which only the low byte of the return register
// counts. RangeWithDirtyUpperBytes answers like the scripted service and then dirties the
// register's upper bytes.
extern "C" __attribute__((used)) uint8_t ScriptedRangeForThunk(void* ranges, int32_t jobIndex, int32_t* begin,
                                                               int32_t* end) {
    using Fn = uint8_t (*)(void*, int32_t, int32_t*, int32_t*);
    static const Fn scripted = reinterpret_cast<Fn>(liro::test::ScriptedResolver(LIRO_SERVICE_WORK_STEALING_RANGE));
    return scripted(ranges, jobIndex, begin, end);
}
extern "C" uint8_t RangeWithDirtyUpperBytes(void*, int32_t, int32_t*, int32_t*);
__asm__(
    ".text\n"
    ".p2align 4\n"
    "RangeWithDirtyUpperBytes:\n"
    "    subq $8, %rsp\n"
    "    call ScriptedRangeForThunk\n"
    "    addq $8, %rsp\n"
    "    movzbl %al, %eax\n"
    "    orl $0x5a5a5a00, %eax\n"
    "    ret\n");

namespace liro::test {
namespace {

using Ranges = std::vector<std::pair<int32_t, int32_t>>;

constexpr Color32 kUntouched{200, 201, 202, 203};

// An 8-bit RGB layer of 4 rows of 3 pixels, filling its destination; row k's samples are 10k+1,
// 10k+2, 10k+3 in every plane, so a decoded pixel names its row.
class ParallelForFrame : public ::testing::Test {
protected:
    static constexpr int32_t kWidth = 3;
    static constexpr int32_t kRows = 4;

    ParallelForFrame() : pixels_(kWidth * kRows, kUntouched) {
        for (int32_t row = 0; row < kRows; ++row)
            for (int32_t x = 0; x < kWidth; ++x) plane_.push_back(static_cast<uint8_t>(10 * row + x + 1));
        job_.Rect = Rectangle{0, 0, kWidth, kRows};
        job_.DstWidth = kWidth;
        job_.ByteDepth = 1;
        job_.DecodeType = RowDecodeType_Rgb;
        job_.ColorChannel0 = job_.ColorChannel1 = job_.ColorChannel2 = views_.View(plane_);
        job_.ColorChannel3 = job_.ColorModeData = views_.Empty();
        job_.DstPixels = views_.View(pixels_);
    }

    void RunFrame(const Ranges& ranges, void* patchData = nullptr, void* rangesRecord = nullptr, int32_t jobIndex = 0) {
        Script().ranges = ranges;
        TestLibrary().DecoderEntry()(&job_, nullptr, patchData, rangesRecord, jobIndex);
    }

    // The rows whose pixels were decoded; every other row must be untouched.
    std::vector<int32_t> DecodedRows() const {
        std::vector<int32_t> rows;
        for (int32_t row = 0; row < kRows; ++row) {
            const Color32 first = pixels_[row * kWidth];
            const bool decoded = first.r == 10 * row + 1;
            for (int32_t x = 0; x < kWidth; ++x) {
                const Color32 p = pixels_[row * kWidth + x];
                if (decoded) {
                    EXPECT_EQ(p.r, 10 * row + x + 1) << "row " << row;
                } else {
                    EXPECT_EQ(p.r, kUntouched.r) << "row " << row;
                    EXPECT_EQ(p.g, kUntouched.g) << "row " << row;
                }
            }
            if (decoded) rows.push_back(row);
        }
        return rows;
    }

    ScriptedBinding binding_;
    ViewFactory views_;
    std::vector<uint8_t> plane_;
    std::vector<Color32> pixels_;
    LiroDecoderJob job_{};
};

TEST_F(ParallelForFrame, RunsExactlyTheGrantedRangesAndPatchesEachOnce) {
    struct Case {
        const char* name;
        Ranges ranges;
        Ranges patches;  // (start, count) as the patch service must see them
        std::vector<int32_t> rows;
    };
    const Case cases[] = {
        {"no work at all", {}, {}, {}},
        {"one range", {{1, 3}}, {{1, 2}}, {1, 2}},
        {"several ranges, out of order", {{3, 4}, {0, 1}, {2, 3}}, {{3, 1}, {0, 1}, {2, 1}}, {0, 2, 3}},
        {"an empty range is patched with count 0, then the next one runs", {{2, 2}, {0, 1}}, {{2, 0}, {0, 1}}, {0}},
        {"a reversed range gets a negative count and runs nothing", {{3, 1}}, {{3, -2}}, {}},
        {"the count wraps, yet begin > end runs nothing", {{INT_MAX, INT_MIN}}, {{INT_MAX, 1}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pixels_.assign(pixels_.size(), kUntouched);
        Calls() = ServiceCalls{};
        RunFrame(c.ranges);
        EXPECT_EQ(Calls().patches, c.patches);
        // One request per range, and the last one answered "no more work".
        EXPECT_EQ(Calls().rangeRequests, static_cast<int>(c.ranges.size()) + 1);
        EXPECT_EQ(DecodedRows(), c.rows);
        EXPECT_EQ(Calls().readChecks + Calls().writeChecks, 0);
    }
}

TEST_F(ParallelForFrame, PassesTheHostArgumentsThroughUnchanged) {
    int rangesRecord = 0;
    int patchData = 0;
    RunFrame({{0, 1}, {1, 2}}, &patchData, &rangesRecord, 7);
    ASSERT_EQ(Calls().rangeArgs.size(), 3u);
    for (const auto& [ranges, jobIndex] : Calls().rangeArgs) {
        EXPECT_EQ(ranges, &rangesRecord);
        EXPECT_EQ(jobIndex, 7);
    }
    ASSERT_EQ(Calls().patchArgs.size(), 2u);
    for (const auto& [data, jobData] : Calls().patchArgs) {
        EXPECT_EQ(data, &patchData);
        EXPECT_EQ(jobData, &job_);  // the record itself, not a copy
    }
}

TEST_F(ParallelForFrame, PatchRunsBeforeItsRangeOnTheRecordThatExecuteReads) {
    // The patch narrows the record's DstPixels to the range's row numbers, which are not the
    // pixel indices the rows write: row 1 writes pixels 3..5, so its first access fails.
    std::vector<int32_t> rowsDecodedAtPatch;
    Script().onPatch = [&](void* jobData, int32_t start, int32_t count) {
        rowsDecodedAtPatch.push_back(static_cast<int32_t>(DecodedRows().size()));
        auto* record = static_cast<LiroDecoderJob*>(jobData);
        record->DstPixels.MinIndex = start;
        record->DstPixels.MaxIndex = start + count - 1;
    };
    const host::LiroError error = CaptureError([&] { RunFrame({{1, 2}}); });
    EXPECT_EQ(rowsDecodedAtPatch, std::vector<int32_t>{0});
    EXPECT_EQ(error.TypeName(), "System.IndexOutOfRangeException");
    EXPECT_EQ(error.Message().substr(0, error.Message().find('\n')),
              "Index 3 is out of restricted IJobParallelFor range [1...1] in ReadWriteBuffer.");
}

TEST_F(ParallelForFrame, AnEndlessRangeServiceKeepsTheFrameRunning) {
    Script().endless = true;
    Script().stopAfterRequests = 1000;
    RunFrame({{2, 3}});
    EXPECT_EQ(Calls().rangeRequests, 1001);
    EXPECT_EQ(Calls().patches.size(), 1000u);
    EXPECT_EQ(DecodedRows(), std::vector<int32_t>{2});
}

TEST_F(ParallelForFrame, AFailingRowEndsTheFrameWithoutAskingForMore) {
    // Row 5 lies outside the planes: its first read fails.
    const host::LiroError error = CaptureError([&] { RunFrame({{0, 1}, {5, 6}, {1, 2}}); });
    EXPECT_EQ(error.Message(), "Index 15 is out of range of '12' Length.");
    EXPECT_EQ(Calls().rangeRequests, 2);
    EXPECT_EQ(DecodedRows(), std::vector<int32_t>{0});
}

// Rebinding while a frame runs must not change the services it uses: it took their addresses
// from the slots when it started.
uint8_t RangeFromTheWrongSlot(void*, int32_t, int32_t*, int32_t*) {
    ADD_FAILURE() << "the frame reread the range slot";
    return 0;
}
void PatchFromTheWrongSlot(void*, void*, int32_t, int32_t) { ADD_FAILURE() << "the frame reread the patch slot"; }

TEST_F(ParallelForFrame, KeepsTheServiceAddressesItStartedWith) {
    void** rangeSlot = static_cast<void**>(TestLibrary().Symbol(LIRO_SLOT_NAME(LIRO_SERVICE_WORK_STEALING_RANGE)));
    void** patchSlot = static_cast<void**>(TestLibrary().Symbol(LIRO_SLOT_NAME(LIRO_SERVICE_PATCH_RANGES)));
    ASSERT_NE(rangeSlot, nullptr);
    ASSERT_NE(patchSlot, nullptr);
    Script().onPatch = [&](void*, int32_t, int32_t) {
        *rangeSlot = reinterpret_cast<void*>(&RangeFromTheWrongSlot);
        *patchSlot = reinterpret_cast<void*>(&PatchFromTheWrongSlot);
    };
    RunFrame({{0, 1}, {3, 4}});
    EXPECT_EQ(Calls().rangeRequests, 3);
    EXPECT_EQ(Calls().patches.size(), 2u);
    EXPECT_EQ(DecodedRows(), (std::vector<int32_t>{0, 3}));
}

// The range slot is read twice: before the first request, and again with the patch slot once the
// first range is granted. A first request that rebinds the range slot therefore decides where the
// later requests go.
int laterRangeRequests = 0;
uint8_t LaterRange(void*, int32_t, int32_t*, int32_t*) {
    ++laterRangeRequests;
    return 0;
}
uint8_t FirstRangeThenRebind(void* ranges, int32_t jobIndex, int32_t* begin, int32_t* end) {
    void** rangeSlot = static_cast<void**>(TestLibrary().Symbol(LIRO_SLOT_NAME(LIRO_SERVICE_WORK_STEALING_RANGE)));
    *rangeSlot = reinterpret_cast<void*>(&LaterRange);
    return ScriptedRangeForThunk(ranges, jobIndex, begin, end);
}

TEST_F(ParallelForFrame, TakesBothSlotsOnceTheFirstRangeIsGranted) {
    void** rangeSlot = static_cast<void**>(TestLibrary().Symbol(LIRO_SLOT_NAME(LIRO_SERVICE_WORK_STEALING_RANGE)));
    ASSERT_NE(rangeSlot, nullptr);
    *rangeSlot = reinterpret_cast<void*>(&FirstRangeThenRebind);
    laterRangeRequests = 0;
    RunFrame({{1, 2}, {2, 3}});
    EXPECT_EQ(Calls().rangeRequests, 1);
    EXPECT_EQ(laterRangeRequests, 1);
    EXPECT_EQ(Calls().patches.size(), 1u);
    EXPECT_EQ(DecodedRows(), std::vector<int32_t>{1});
}

TEST_F(ParallelForFrame, TestsOnlyTheLowByteOfTheRangeAnswer) {
    void** rangeSlot = static_cast<void**>(TestLibrary().Symbol(LIRO_SLOT_NAME(LIRO_SERVICE_WORK_STEALING_RANGE)));
    ASSERT_NE(rangeSlot, nullptr);
    *rangeSlot = reinterpret_cast<void*>(&RangeWithDirtyUpperBytes);
    // A frame that took the dirty "false" for true would run row 1 again and again.
    Script().onPatch = [](void*, int32_t, int32_t) {
        if (Calls().patches.size() > 1) throw std::runtime_error("the frame took false for true");
    };
    RunFrame({{1, 2}});
    // True with dirty upper bytes ran row 1; false with dirty upper bytes ended the frame.
    EXPECT_EQ(Calls().rangeRequests, 2);
    EXPECT_EQ(DecodedRows(), std::vector<int32_t>{1});
}

TEST(SingleRunFrame, IgnoresTheParallelForArgumentsAndCallsNoRangeService) {
    ScriptedBinding binding;
    Script().ranges = {{0, 1}};
    LiroAlphaMaskJob job{};  // a layer of no rows: Execute has nothing to do
    int notPatchData = 0;
    TestLibrary().AlphaMaskEntry()(&job, &notPatchData, &notPatchData, nullptr, -12345);
    EXPECT_EQ(Calls().rangeRequests, 0);
    EXPECT_TRUE(Calls().patches.empty());
    EXPECT_EQ(Calls().readChecks + Calls().writeChecks, 0);
}

}  // namespace
}  // namespace liro::test
