// The alpha-mask job alone over a 4096 x 4096 layer with 8-bit transparency: without masks, with
// one mask and with two, each mask covering the whole layer. Reported as layer pixels per second.
#include <benchmark/benchmark.h>
#include <liro/liro.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "BoundLibrary.h"
#include "host/SafetyCell.h"

namespace {

using liro::bench::BoundLibrary;
using liro::host::MakeView;
using liro::host::SafetyCell;

constexpr int32_t kSide = 4096;

struct MaskBuffers {
    std::vector<uint8_t> samples, alphaBuffer, emptyRows;
};

void BM_AlphaMaskJob(benchmark::State& state) {
    const int64_t maskCount = state.range(0);
    const size_t pixelCount = size_t{kSide} * kSide;
    std::vector<Color32> pixels(pixelCount, Color32{10, 20, 30, 255});
    std::vector<uint8_t> transparency(pixelCount);
    for (size_t i = 0; i < pixelCount; ++i) transparency[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    std::deque<SafetyCell> cells;
    auto bytes = [&](std::vector<uint8_t>& data) {
        return MakeView(data.data(), static_cast<int32_t>(data.size()), cells.emplace_back());
    };

    LiroAlphaMaskJob job{};
    const Rectangle layer{0, 0, kSide, kSide};
    job.Rect = layer;
    job.DstWidth = kSide;
    job.ByteDepth = 1;
    job.HasAlphaChannel = 1;
    job.AlphaChannel = bytes(transparency);
    job.DstPixels = MakeView(pixels.data(), static_cast<int32_t>(pixels.size()), cells.emplace_back());
    MaskBuffers masks[2];
    for (int64_t m = 0; m < 2; ++m) {
        MaskBuffers& mask = masks[m];
        mask.samples.resize(pixelCount);
        for (size_t i = 0; i < pixelCount; ++i) mask.samples[i] = static_cast<uint8_t>(128 + ((i * (m + 3)) & 127));
        mask.alphaBuffer.resize(kSide);
        mask.emptyRows.assign(kSide, 0);
    }
    std::vector<uint8_t> none;
    job.Mask1Channel = job.Mask1AlphaBuffer = job.Mask1AlphaBufferEmpty = bytes(none);
    job.Mask2Channel = job.Mask2AlphaBuffer = job.Mask2AlphaBufferEmpty = bytes(none);
    if (maskCount >= 1) {
        job.HasMask1 = 1;
        job.Mask1Rect = job.Mask1ContextRect = layer;
        job.Mask1Channel = bytes(masks[0].samples);
        job.Mask1AlphaBuffer = bytes(masks[0].alphaBuffer);
        job.Mask1AlphaBufferEmpty = bytes(masks[0].emptyRows);
        job.Mask1BackgroundColor = 255;
    }
    if (maskCount >= 2) {
        job.HasMask2 = 1;
        job.Mask2Rect = job.Mask2ContextRect = layer;
        job.Mask2Channel = bytes(masks[1].samples);
        job.Mask2AlphaBuffer = bytes(masks[1].alphaBuffer);
        job.Mask2AlphaBufferEmpty = bytes(masks[1].emptyRows);
        job.Mask2BackgroundColor = 255;
    }

    const LiroJobEntryFn entry = BoundLibrary().AlphaMaskEntry();
    for (auto _ : state) {
        entry(&job, nullptr, nullptr, nullptr, 0);
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] =
        benchmark::Counter(static_cast<double>(pixelCount) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

BENCHMARK(BM_AlphaMaskJob)->ArgName("masks")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
