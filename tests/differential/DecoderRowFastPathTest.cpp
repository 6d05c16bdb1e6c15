// Each row fast path on its own (as the internal copy without fast paths still compiles them)
// against the checked loop of the same row: whenever a fast path takes a row, the checked loop
// raises nothing and asks the host nothing beyond the working pixel's read, and both leave the same
// bytes in host memory; whenever it declines, it has written nothing. Random layouts of every
// decode type, widths 0..~700 (every tail length after the blocks of eight), faults included;
// then every (c, k) pair of CMYK through one row.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "DecoderRuns.h"
#include "Runtime/Export/NativeArray/NativeArray.h"
#include "checked/Reinterpret.h"
#include "decode/FastRows.h"
#include "pixels/LayerRowGeometry.h"

namespace liro::test {
namespace {

struct Row {
    int32_t dstStart, dstStops, idxSrc;
};

Row RowOf(const LiroDecoderJob& job, int32_t index) {
    const int32_t dstStart = LayerRowDstStart(job.Rect, job.DstWidth, WrapAdd(job.Rect.Y, index));
    return Row{dstStart, WrapAdd(dstStart, job.Rect.Width), PlaneRowSourceStart(index, job.Rect.Width, job.ByteDepth)};
}

// The fast path of the job's decode type; false when it declines or the type has none.
bool TryFastRow(const LiroDecoderJob& job, const Row& row, uint8_t alpha) {
    const auto [dstStart, dstStops, idxSrc] = row;
    switch (job.DecodeType) {
        case RowDecodeType_Rgb32:
            return TryFastRowRgb32(job, Reinterpret<float>(job.ColorChannel0), Reinterpret<float>(job.ColorChannel1),
                                   Reinterpret<float>(job.ColorChannel2), dstStart, dstStops, idxSrc, alpha);
        case RowDecodeType_Grayscale32:
            return TryFastRowGrayscale32(job, Reinterpret<float>(job.ColorChannel0), dstStart, dstStops, idxSrc, alpha);
        case RowDecodeType_Rgb: return TryFastRowRgb(job, dstStart, dstStops, idxSrc, alpha);
        case RowDecodeType_Cmyk: return TryFastRowCmyk(job, dstStart, dstStops, idxSrc, alpha);
        case RowDecodeType_Bitmap: return TryFastRowBitmap(job, dstStart, dstStops, idxSrc, alpha);
        case RowDecodeType_Grayscale: return TryFastRowGrayscale(job, dstStart, dstStops, idxSrc, alpha);
        case RowDecodeType_Indexed: return TryFastRowIndexed(job, dstStart, dstStops, idxSrc, alpha);
        case RowDecodeType_Lab: return TryFastRowLab(job, dstStart, dstStops, idxSrc, alpha);
        default: return false;
    }
}

// What the frame does before it offers a row: the working pixel's checked read. Returns false when
// that read raises (the row never reaches its fast path); `hostCalls` is 1 when the read asks the host.
bool WorkingPixel(const LiroDecoderJob& job, const Row& row, uint8_t& alpha, int& hostCalls) {
    const NativeArray<Color32>& dst = job.DstPixels;
    if (IsOutsideAccessibleRange(dst, row.dstStart) || dst.Buffer == nullptr) return false;
    hostCalls = dst.Safety.Version != (*dst.Safety.VersionCell & Safety::kReadVersionMask) ? 1 : 0;
    alpha = dst.Buffer[row.dstStart].a;
    return true;
}

struct Acceptance {
    int taken = 0, declined = 0;
};

// Under ThreadSanitizer the memory of this suite grows with every arena (gigabytes over the full
// run, where the machine runs out); there, a tenth of the trials.
#if defined(__SANITIZE_THREAD__)
constexpr int kRowTrials = 800;
#else
constexpr int kRowTrials = 8000;
#endif

TEST(DecoderRowFastPath, TakesOnlyRowsTheCheckedLoopRunsQuietlyAndWritesTheSamePixels) {
    LayoutGenerator generator(7);
    std::map<int32_t, Acceptance> byType;
    for (int trial = 0; trial < kRowTrials; ++trial) {
        const DecoderLayout layout = generator.Next();
        if (layout.decodeType < RowDecodeType_Rgb32 || layout.decodeType > RowDecodeType_Lab) continue;
        for (int32_t index = 0; index < layout.rect.Height; ++index) {
            const std::string what = "trial " + std::to_string(trial) + ": " + layout.what + " row " + std::to_string(index);
            const ObservedRun checked = RunChecked(layout, 0, index, 1);

            BindInternalCopy();
            Arena arena(layout.arena);
            LiroDecoderJob outside{};
            const LiroDecoderJob& job = BuildRecord(layout, arena, outside);
            const std::vector<uint8_t> before = arena.Bytes();
            const Row row = RowOf(job, index);
            uint8_t alpha = 0;
            int workingCalls = 0;
            if (row.dstStart >= row.dstStops || !WorkingPixel(job, row, alpha, workingCalls)) continue;
            std::vector<std::string> fastCalls;
            RecordSafetyCalls(arena, fastCalls, 0);
            bool taken = false;
            try {
                taken = TryFastRow(job, row, alpha);
            } catch (const host::LiroError&) {
                continue;  // the float views' size test raised, as it does before the checked loop
            }
            Script().onRead = nullptr;
            Script().onWrite = nullptr;
            ASSERT_TRUE(fastCalls.empty()) << what;
            if (taken) {
                ASSERT_FALSE(checked.raised) << what << ": " << checked.errorMessage;
                ASSERT_EQ(checked.calls.size(), static_cast<size_t>(workingCalls)) << what;
                ASSERT_EQ(FirstDifference(ObservableBytes(layout, arena), checked.arena), -1) << what;
                ++byType[layout.decodeType].taken;
            } else {
                ASSERT_EQ(FirstDifference(arena.Bytes(), before), -1) << what << ": declined, yet wrote";
                ++byType[layout.decodeType].declined;
            }
        }
    }
    for (const int32_t type : {RowDecodeType_Rgb, RowDecodeType_Cmyk, RowDecodeType_Bitmap, RowDecodeType_Grayscale,
                               RowDecodeType_Indexed, RowDecodeType_Lab, RowDecodeType_Rgb32, RowDecodeType_Grayscale32}) {
        EXPECT_GT(byType[type].taken, kRowTrials / 50) << "decode type " << type;
        EXPECT_GT(byType[type].declined, kRowTrials / 50) << "decode type " << type;
    }
}

// Every (c, k) pair, with m and y running through other values, at both depths, in one row that
// starts at an odd pixel so that the blocks of eight meet every alignment.
TEST(DecoderRowFastPath, CmykMatchesTheCheckedLoopForEveryColourAndBlackPair) {
    for (const int32_t depth : {1, 2}) {
        constexpr int32_t kPixels = 65536;
        DecoderLayout layout;
        layout.decodeType = RowDecodeType_Cmyk;
        layout.byteDepth = depth;
        layout.rect = Rectangle{3, 0, kPixels, 1};
        layout.dstWidth = kPixels + 3;
        int64_t at = 64;
        for (int p = 0; p < 4; ++p) {
            layout.views[p] = ViewLayout{at, kPixels * depth, 0, kPixels * depth - 1, 0};
            at += kPixels * depth;
        }
        layout.views[4] = ViewLayout{at, 0, 0, -1, 0};
        layout.views[5] = ViewLayout{at, kPixels + 3, 0, kPixels + 2, 0};
        at += 4 * (kPixels + 3);
        for (ViewLayout& view : layout.views) view.cellOffset = at;
        layout.arena.assign(static_cast<size_t>(at + 64), 0);
        const uint32_t word = kHandleVersion;
        std::memcpy(&layout.arena[static_cast<size_t>(at)], &word, 4);
        for (int32_t i = 0; i < kPixels; ++i) {
            const uint8_t c = static_cast<uint8_t>(i), k = static_cast<uint8_t>(i >> 8);
            const uint8_t values[4] = {c, static_cast<uint8_t>(255 - c), static_cast<uint8_t>(c * 7 + 3), k};
            for (int p = 0; p < 4; ++p)
                layout.arena[static_cast<size_t>(layout.views[p].offset + i * depth + (depth - 1))] = values[p];
        }
        const ObservedRun checked = RunChecked(layout, 0, 0, 1);
        ASSERT_FALSE(checked.raised);

        BindInternalCopy();
        Arena arena(layout.arena);
        LiroDecoderJob outside{};
        const LiroDecoderJob& job = BuildRecord(layout, arena, outside);
        ASSERT_TRUE(TryFastRow(job, RowOf(job, 0), 0)) << "depth " << depth;
        EXPECT_EQ(FirstDifference(ObservableBytes(layout, arena), checked.arena), -1) << "depth " << depth;
    }
}

}  // namespace
}  // namespace liro::test
