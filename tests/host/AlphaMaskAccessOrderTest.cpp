// The order of the alpha-mask job's element accesses, seen by the host: every view's handle is
// made stale, so each read and write asks the scripted read or write service, which records it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "AccessRecorder.h"
#include "AlphaMaskRecord.h"

namespace liro::test {
namespace {

// Makes every named view of the record consult the host and returns the accesses of one run.
std::vector<std::string> RecordAccesses(AlphaMaskRecord& record) {
    LiroAlphaMaskJob& job = record.job;
    const std::pair<const char*, NativeArrayByte*> byteViews[] = {
        {"alpha", &job.AlphaChannel},          {"channel1", &job.Mask1Channel}, {"buffer1", &job.Mask1AlphaBuffer},
        {"empty1", &job.Mask1AlphaBufferEmpty}, {"channel2", &job.Mask2Channel}, {"buffer2", &job.Mask2AlphaBuffer},
        {"empty2", &job.Mask2AlphaBufferEmpty},
    };
    std::vector<std::string> accesses;
    ScriptedBinding binding;
    AccessRecorder recorder(accesses);
    for (const auto& [name, view] : byteViews) recorder.Watch(name, view->Safety);
    recorder.Watch("dst", job.DstPixels.Safety);
    record.Run();
    return accesses;
}

using Accesses = std::vector<std::string>;

TEST(AlphaMaskAccessOrder, TransparencyThenSlot2ThenSlot1ThenScaling) {
    for (const int32_t depth : {1, 4}) {
        const Rectangle layer{0, 0, 2, 1};
        AlphaMaskRecord record(layer, 2, 1, depth);
        record.SetTransparency(depth == 4 ? FloatBytes({1.0f, 1.0f}) : std::vector<uint8_t>{255, 255});
        MaskSlotSetup mask1 = UniformMask(layer, 0), mask2 = UniformMask(layer, 0);
        if (depth == 4) mask1.samples = mask2.samples = FloatBytes({1.0f, 1.0f});
        mask1.invert = true;
        record.SetMask(1, mask1);
        record.SetMask(2, mask2);
        const Accesses expected = {
            // transparency, per pixel
            "R dst", "R alpha", "W dst", "R dst", "R alpha", "W dst",
            // slot 2: the empty flag, then sample by sample
            "R empty2", "R channel2", "W buffer2", "R channel2", "W buffer2",
            // slot 1, then its inversion
            "R empty1", "R channel1", "W buffer1", "R channel1", "W buffer1",
            "R buffer1", "W buffer1", "R buffer1", "W buffer1",
            // scaling by both slots, per pixel
            "R dst", "R buffer2", "R buffer1", "R dst", "W dst",
            "R dst", "R buffer2", "R buffer1", "R dst", "W dst",
        };
        EXPECT_EQ(RecordAccesses(record), expected) << "depth " << depth;
    }
}

TEST(AlphaMaskAccessOrder, OneSlotScalingReadsThePixelItsAlphaThenItsMaskValue) {
    for (const int slot : {1, 2}) {
        const Rectangle layer{0, 0, 2, 1};
        AlphaMaskRecord record(layer, 2, 1);
        MaskSlotSetup mask = UniformMask(layer, 255);
        mask.emptyRows = {1};  // the background fill alone: no sample reads
        record.SetMask(slot, mask);
        const std::string flags = "R empty" + std::to_string(slot), buffer = "buffer" + std::to_string(slot);
        const Accesses expected = {
            "R dst", "W dst", "R dst", "W dst",  // no transparency channel: alpha 255
            flags,
            "R dst", "R dst", "R " + buffer, "W dst", "R dst", "R dst", "R " + buffer, "W dst",
        };
        EXPECT_EQ(RecordAccesses(record), expected) << "slot " << slot;
    }
}

}  // namespace
}  // namespace liro::test
