// The alpha-mask job as it ships (libliro.so, fast rows on) against the internal copy built with
// the checked rows alone, run side by side on identical copies of random records
// (AlphaMaskScenario.h), sound or with each fault: the same bytes everywhere (pixels, mask rows,
// flags, samples, version words), the same error type and message, the same host calls in the same
// order. The pre-check itself is called from the internal copy (compiled there, never taken).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AlphaMaskScenario.h"
#include "TestLibrary.h"
#include "mask/AlphaMaskFastRow.h"
#include "mask/LiroAlphaMaskJob.h"
#include "pixels/LayerRowGeometry.h"
#include "unit/InternalBinding.h"

namespace liro::test {
namespace {

Outcome Run(const Scenario& scenario, bool fast) {
    if (fast) {
        ScriptedBinding binding;
        return Observe(scenario, [](const LiroAlphaMaskJob& record) {
            LiroAlphaMaskJob job = record;
            TestLibrary().AlphaMaskEntry()(&job, nullptr, nullptr, nullptr, 0);
        });
    }
    BindInternalCopy();
    return Observe(scenario, [](const LiroAlphaMaskJob& job) { Execute(job); });
}

// Rows the fast path would take, planned on the record as it is before the run.
int PlannedRows(const Scenario& scenario, int& rows) {
    std::vector<uint8_t> arena;
    const LiroAlphaMaskJob job = CopyOnto(scenario, arena);
    int planned = 0;
    rows = 0;
    const int32_t bottom = WrapAdd(job.Rect.Y, job.Rect.Height);
    for (int32_t y = job.Rect.Y; y < bottom; ++y, ++rows) {
        const int32_t dstStart = LayerRowDstStart(job.Rect, job.DstWidth, y);
        const int32_t idxSrc = PlaneRowSourceStart(WrapSub(y, job.Rect.Y), job.Rect.Width, job.ByteDepth);
        mask::AlphaMaskRowPlan plan;
        if (mask::PlanAlphaMaskRow(job, y, dstStart, WrapAdd(dstStart, job.Rect.Width), idxSrc, plan)) ++planned;
    }
    return planned;
}

struct Tally {
    int runs = 0, rows = 0, fastRows = 0, failed = 0, withHostCalls = 0;
};

void ExpectSameOutcome(const Scenario& scenario, Tally& tally, const std::string& label) {
    const Outcome checked = Run(scenario, false);
    const Outcome fast = Run(scenario, true);
    int rows = 0;
    tally.fastRows += PlannedRows(scenario, rows);
    tally.rows += rows;
    ++tally.runs;
    tally.failed += checked.error.empty() ? 0 : 1;
    tally.withHostCalls += checked.hostCalls.empty() ? 0 : 1;
    ASSERT_EQ(fast.error, checked.error) << label;
    ASSERT_EQ(fast.hostCalls, checked.hostCalls) << label;
    if (fast.arena != checked.arena) {
        const auto mismatch = std::mismatch(fast.arena.begin(), fast.arena.end(), checked.arena.begin());
        FAIL() << label << ": first differing byte at arena offset " << (mismatch.first - fast.arena.begin())
               << " (fast " << int{*mismatch.first} << ", checked " << int{*mismatch.second} << ")";
    }
}

TEST(AlphaMaskFastRows, MatchTheCheckedRowsOnSoundRecords) {
    Generator generator(20261221);
    Tally tally;
    for (int trial = 0; trial < 3000; ++trial) {
        const Scenario scenario = generator.Make(Fault::None);
        ExpectSameOutcome(scenario, tally, Describe(scenario, Fault::None, trial));
        if (HasFatalFailure()) return;
    }
    // Sound records take the fast path on nearly every row (depth 3 and a few odd records do not).
    EXPECT_GT(tally.fastRows, tally.rows * 9 / 10) << tally.fastRows << " of " << tally.rows;
    EXPECT_EQ(tally.failed, 0);
    EXPECT_EQ(tally.withHostCalls, 0);
}

TEST(AlphaMaskFastRows, MatchTheCheckedRowsUnderEveryFault) {
    const Fault faults[] = {
        Fault::TransparencyCut,    Fault::TransparencyRestricted, Fault::MaskChannelCut,
        Fault::MaskChannelRestricted, Fault::MaskRowCut,          Fault::FlagsCut,
        Fault::PixelsCut,          Fault::PixelsRestricted,       Fault::NullBuffer,
        Fault::StaleOneView,       Fault::StaleEveryView,         Fault::HostDeniesNthCall,
        Fault::GuardBitOnOneView,  Fault::PixelsOverBuffer,       Fault::VersionWordInPixels,
        Fault::MaskRowOverBuffer,  Fault::UnflaggedRowOutsideMask, Fault::WrappingGeometry,
    };
    for (const Fault fault : faults) {
        Generator generator(1000 + static_cast<uint32_t>(fault));
        Tally tally;
        for (int trial = 0; trial < kRunsPerCase; ++trial) {
            const Scenario scenario = generator.Make(fault);
            ExpectSameOutcome(scenario, tally, Describe(scenario, fault, trial));
            if (HasFatalFailure()) return;
        }
        // The fault shows (an error or a host call) in some runs, and fast rows still run in some.
        EXPECT_GT(tally.failed + tally.withHostCalls, 0) << Name(fault);
        if (fault != Fault::StaleEveryView) {
            EXPECT_GT(tally.fastRows, 0) << Name(fault);
        }
        RecordProperty(Name(fault), std::to_string(tally.fastRows) + "/" + std::to_string(tally.rows) + " fast rows, " +
                                        std::to_string(tally.failed) + " failed runs");
    }
}

// Records one step away from a sound one, each at a boundary of the pre-check: the rows that it
// must refuse, and the rows that look odd but that it may take.
TEST(AlphaMaskFastRows, PreCheckBoundaries) {
    using Change = void (*)(Scenario&);
    struct Case {
        const char* name;
        int32_t depth, width;
        Change change;
        bool fast;  // the first row takes the fast path
    };
    static auto word = [](const NativeArrayByte& view) -> uint32_t& { return *const_cast<uint32_t*>(view.Safety.VersionCell); };
    const Case cases[] = {
        {"sound record", 1, 40, [](Scenario&) {}, true},
        {"sound record at depth 4", 4, 40, [](Scenario&) {}, true},
        {"a row without pixels still builds both mask rows", 2, 0,
         [](Scenario& s) { s.job.Mask1ContextRect.Width = s.job.Mask2ContextRect.Width = 10; }, true},
        {"inverted columns past the pixels, reads of that mask row go to the host", 1, 0,
         [](Scenario& s) {
             s.job.Mask1ContextRect.Width = 10;
             word(s.job.Mask1AlphaBuffer) |= 1;
         },
         false},
        {"the same columns not inverted: only writes, which pass", 1, 0,
         [](Scenario& s) {
             s.job.Mask1ContextRect.Width = 10;
             s.job.Mask1InvertOnBlend = 0;
             word(s.job.Mask1AlphaBuffer) |= 1;
         },
         true},
        {"a mask row without memory on a row without pixels", 1, 0,
         [](Scenario& s) { s.job.Mask2AlphaBuffer.Buffer = nullptr; }, false},
        {"a mask row without memory and of Length 0", 1, 0,
         [](Scenario& s) {
             s.job.Mask2AlphaBuffer.Buffer = nullptr;
             s.job.Mask2AlphaBuffer.Length = 0;
             s.job.Mask2AlphaBuffer.MaxIndex = -1;
         },
         true},
        {"a mask row of negative Length fills nothing", 1, 0,
         [](Scenario& s) { s.job.Mask2AlphaBuffer.Length = -3; }, true},
        {"transparency of no whole floats on a row without pixels", 4, 0,
         [](Scenario& s) { s.job.AlphaChannel.Length = 9; }, false},
        {"mask samples of no whole floats on a flagged row: no float view taken", 4, 40,
         [](Scenario& s) {
             s.job.Mask1Channel.Length = 9;
             s.job.Mask1AlphaBufferEmpty.Buffer[1] = 1;
         },
         true},
        {"mask samples of no whole floats on an unflagged row", 4, 40,
         [](Scenario& s) { s.job.Mask1Channel.Length = 9; }, false},
        {"transparency of any Length at depth 1", 1, 40, [](Scenario& s) { s.job.AlphaChannel.Length = 81; }, true},
        {"the empty-row flag behind a guard bit that sends reads to the host", 1, 40,
         [](Scenario& s) { word(s.job.Mask2AlphaBufferEmpty) |= 1; }, false},
        {"pixels behind a guard bit that sends writes to the host", 1, 40,
         [](Scenario& s) { *const_cast<uint32_t*>(s.job.DstPixels.Safety.VersionCell) |= 2; }, false},
        {"both slots on one mask row", 1, 40, [](Scenario& s) { s.job.Mask1AlphaBuffer = s.job.Mask2AlphaBuffer; }, false},
        {"a mask row over its own empty-row flags", 1, 40,
         [](Scenario& s) { s.job.Mask1AlphaBufferEmpty.Buffer = s.job.Mask1AlphaBuffer.Buffer + 5; }, false},
        {"a mask row over its own version word", 1, 40,
         [](Scenario& s) {
             std::memcpy(s.job.Mask1AlphaBuffer.Buffer + 8, s.job.Mask1AlphaBuffer.Safety.VersionCell, 4);
             s.job.Mask1AlphaBuffer.Safety.VersionCell = reinterpret_cast<const uint32_t*>(s.job.Mask1AlphaBuffer.Buffer + 8);
         },
         false},
        {"two slots reading one channel", 1, 40, [](Scenario& s) { s.job.Mask1Channel = s.job.Mask2Channel; }, true},
        {"pixels over the transparency", 1, 40,
         [](Scenario& s) { s.job.AlphaChannel.Buffer = reinterpret_cast<uint8_t*>(s.job.DstPixels.Buffer) + 4 * 60; },
         false},
    };
    for (const Case& c : cases) {
        Generator generator(5);
        Scenario scenario = generator.Sound(c.depth, c.width);
        c.change(scenario);
        mask::AlphaMaskRowPlan plan;
        const LiroAlphaMaskJob& job = scenario.job;
        const int32_t dstStart = LayerRowDstStart(job.Rect, job.DstWidth, job.Rect.Y);
        EXPECT_EQ(mask::PlanAlphaMaskRow(job, job.Rect.Y, dstStart, WrapAdd(dstStart, job.Rect.Width),
                                         PlaneRowSourceStart(0, job.Rect.Width, job.ByteDepth), plan),
                  c.fast)
            << c.name;
        Tally tally;
        ExpectSameOutcome(scenario, tally, c.name);
    }
}

// The record itself is host memory the row reads: a row whose pixels or mask rows would overwrite
// it is refused. (Not run: the checked rows would rewrite the views they walk.)
TEST(AlphaMaskFastRows, PreCheckRefusesRowsThatWriteTheRecord) {
    Generator generator(6);
    for (const bool overPixels : {true, false}) {
        Scenario scenario = generator.Sound(1, 200);
        LiroAlphaMaskJob& job = scenario.job;
        uint8_t* written = overPixels ? reinterpret_cast<uint8_t*>(job.DstPixels.Buffer + job.DstWidth + 2)
                                      : job.Mask1AlphaBuffer.Buffer;
        uint8_t* bytes = written + (-reinterpret_cast<uintptr_t>(written) & (alignof(LiroAlphaMaskJob) - 1));
        alignas(LiroAlphaMaskJob) uint8_t place[sizeof(LiroAlphaMaskJob)];
        LiroAlphaMaskJob* record = reinterpret_cast<LiroAlphaMaskJob*>(place);
        std::memcpy(place, &job, sizeof job);
        mask::AlphaMaskRowPlan plan;
        const int32_t dstStart = LayerRowDstStart(job.Rect, job.DstWidth, 1);
        ASSERT_TRUE(mask::PlanAlphaMaskRow(*record, 1, dstStart, dstStart + 200, 0, plan));
        // The same record, now lying inside the bytes the row writes (the arena has room behind them).
        ASSERT_LE(bytes + sizeof job, scenario.arena.data() + scenario.arena.size());
        record = reinterpret_cast<LiroAlphaMaskJob*>(bytes);
        std::memcpy(static_cast<void*>(record), place, sizeof job);
        EXPECT_FALSE(mask::PlanAlphaMaskRow(*record, 1, dstStart, dstStart + 200, 0, plan)) << overPixels;
    }
}

}  // namespace
}  // namespace liro::test
