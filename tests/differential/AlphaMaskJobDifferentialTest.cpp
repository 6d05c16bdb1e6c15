// The alpha-mask job as it ships (libliro.so, fast rows on) touches nothing past the end of any
// buffer: every buffer ends where an inaccessible page begins, and the pixels and mask rows end as
// the internal copy built with the checked rows alone leaves them. (Random records, sound or with
// each fault: AlphaMaskFastRowTest.cpp.)
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AlphaMaskScenario.h"
#include "GuardPage.h"
#include "TestLibrary.h"
#include "mask/LiroAlphaMaskJob.h"
#include "unit/InternalBinding.h"

namespace liro::test {
namespace {

// A two-row layer whose buffers (transparency, each slot's samples, mask row and flags, the
// pixels) all end at the end of their memory; `memory` hands out that memory.
template <typename Memory>
LiroAlphaMaskJob GuardedRecord(int32_t width, int32_t depth, int slots, bool invert, ViewFactory& views,
                               Memory&& memory) {
    // The contents depend on the index, seed and size alone, so two records built with the same
    // arguments start out equal byte for byte, wherever their memory lies. For size 12 and seed 1
    // the first two bytes are 113 and 150.
    auto bytes = [&](size_t size, uint32_t seed) {
        uint8_t* data = memory(size);
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 37 + seed * 101 + size);
        if (depth == 4)
            for (size_t i = 0; i + 4 <= size; i += 4) {
                // Samples stay within 0 to 1, both ends included: with seed 1 they run 1/22, 8/22,
                // 15/22, 22/22, 6/22. Bytes left over after the last whole float keep the pattern
                // above.
                const float x = static_cast<float>((i / 4 * 7 + seed) % 23) / 22.0f;
                // Copied bytewise because a buffer placed by its end, such as a mask row of 5
                // bytes, need not start at a float boundary.
                std::memcpy(data + i, &x, 4);
            }
        return views.View(data, static_cast<int32_t>(size));
    };
    LiroAlphaMaskJob job{};
    const Rectangle layer{0, 0, width, 2};
    job.Rect = layer;
    // No margin beside the layer: at width 5 the second row covers pixels 5 to 9 of 10, so its
    // last pixel is also the last of the buffer.
    job.DstWidth = width;
    job.ByteDepth = depth;
    job.HasAlphaChannel = 1;
    const size_t samples = 2 * static_cast<size_t>(width) * depth;
    job.AlphaChannel = bytes(samples, 1);
    auto* pixels = reinterpret_cast<Color32*>(memory(8 * static_cast<size_t>(width)));
    for (int32_t i = 0; i < 2 * width; ++i) pixels[i] = Color32{10, 20, 30, 40};
    job.DstPixels = views.View(pixels, 2 * width);
    job.Mask1Channel = job.Mask1AlphaBuffer = job.Mask1AlphaBufferEmpty = views.Empty();
    job.Mask2Channel = job.Mask2AlphaBuffer = job.Mask2AlphaBufferEmpty = views.Empty();
    for (const int slot : {1, 2}) {
        // The slot number doubles as its bit in `slots`: 3 sets up both, 0 leaves both with the
        // empty views.
        if ((slots & slot) == 0) continue;
        const NativeArrayByte channel = bytes(samples, 2 + slot);
        const NativeArrayByte row = bytes(static_cast<size_t>(width), 4 + slot);
        NativeArrayByte flags = bytes(2, 0);
        // The pattern would leave 2 and 39 here, flagging both rows as empty; zeros make the job
        // work through the mask samples.
        std::memset(flags.Buffer, 0, 2);
        if (slot == 1) {
            job.HasMask1 = 1;
            job.Mask1InvertOnBlend = invert ? 1 : 0;
            job.Mask1Rect = job.Mask1ContextRect = layer;
            job.Mask1Channel = channel;
            job.Mask1AlphaBuffer = row;
            job.Mask1AlphaBufferEmpty = flags;
        } else {
            job.HasMask2 = 1;
            job.Mask2Rect = job.Mask2ContextRect = layer;
            job.Mask2Channel = channel;
            job.Mask2AlphaBuffer = row;
            job.Mask2AlphaBufferEmpty = flags;
        }
    }
    return job;
}

TEST(AlphaMaskJobDifferential, FastRowsTouchNothingPastAnyBuffer) {
    for (const int32_t depth : {1, 2, 4})
        for (int slots = 0; slots < 4; ++slots)
            for (int32_t width = 1; width <= 72; ++width) {
                // Odd widths invert and even ones do not, so both blends run without doubling the
                // number of records.
                const bool invert = width % 2 == 1;
                // Owns the guarded memory until the comparisons below are done; the views hold
                // bare pointers into it.
                std::vector<std::unique_ptr<BeforeGuardPage>> guarded;
                ViewFactory guardedViews;
                LiroAlphaMaskJob shipped = GuardedRecord(width, depth, slots, invert, guardedViews, [&](size_t size) {
                    return guarded.emplace_back(std::make_unique<BeforeGuardPage>(size))->Data();
                });
                // Growing the outer vector moves the inner ones, which keep their heap blocks, so
                // pointers already handed out stay valid.
                std::vector<std::vector<uint8_t>> plain;
                ViewFactory plainViews;
                const LiroAlphaMaskJob checked = GuardedRecord(width, depth, slots, invert, plainViews, [&](size_t size) {
                    return plain.emplace_back(size).data();
                });
                {
                    // Scoped so that this binding ends before the internal copy is bound. An
                    // access past a buffer faults inside the call instead of failing an assertion.
                    ScriptedBinding binding;
                    TestLibrary().AlphaMaskEntry()(&shipped, nullptr, nullptr, nullptr, 0);
                }
                BindInternalCopy();
                Execute(checked);
                const std::string label = "depth " + std::to_string(depth) + ", slots " + std::to_string(slots) +
                                          ", width " + std::to_string(width);
                // Two rows of `width` pixels at 4 bytes each.
                ASSERT_EQ(std::memcmp(shipped.DstPixels.Buffer, checked.DstPixels.Buffer, 8 * static_cast<size_t>(width)), 0)
                    << label;
                // An unused slot has no `width` bytes to compare. A used one has a single mask row
                // for both layer rows, so this sees its final state.
                if (slots & 1) {
                    ASSERT_EQ(std::memcmp(shipped.Mask1AlphaBuffer.Buffer, checked.Mask1AlphaBuffer.Buffer, width), 0) << label;
                }
                if (slots & 2) {
                    ASSERT_EQ(std::memcmp(shipped.Mask2AlphaBuffer.Buffer, checked.Mask2AlphaBuffer.Buffer, width), 0) << label;
                }
            }
}

}  // namespace
}  // namespace liro::test
