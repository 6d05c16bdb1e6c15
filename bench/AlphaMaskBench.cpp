// The alpha-mask job through libliro.so, against memcpy of the same bytes measured in the same
// benchmark on the same thread: every byte the job reads (the pixels, the transparency samples,
// each mask's samples) copied once, the pixels' bytes also standing for the bytes it writes.
// Layers of 1024 x 48 pixels stay in L2; 4096 x 4096 (64 MiB of pixels) is larger than the
// last-level cache. Transparency at 8, 16 or 32 bits; no mask, one, or two, each covering the
// layer. Counters: Mpx/s of the job and of memcpy, and their ratio (job / memcpy).
#include <benchmark/benchmark.h>
#include <liro/liro.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "BoundLibrary.h"
#include "host/SafetyCell.h"

namespace {

using liro::bench::BoundLibrary;
using liro::host::MakeView;
using liro::host::SafetyCell;
using Clock = std::chrono::steady_clock;

// Samples of `depth` bytes: random bytes, or at depth 4 random floats in [0, 1].
std::vector<uint8_t> Samples(size_t count, int32_t depth, std::mt19937& random, uint8_t lowest) {
    std::vector<uint8_t> bytes(count * static_cast<size_t>(depth));
    if (depth == 4) {
        std::uniform_real_distribution<float> unit(lowest / 255.0f, 1.0f);
        for (size_t i = 0; i < count; ++i) {
            const float sample = unit(random);
            std::memcpy(&bytes[4 * i], &sample, 4);
        }
    } else {
        for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(lowest + random() % (256 - lowest));
    }
    return bytes;
}

struct MaskBuffers {
    std::vector<uint8_t> samples, alphaBuffer, emptyRows;
};

struct Layer {
    Layer(int32_t width, int32_t height, int32_t depth, int masks) : pixelCount(size_t(width) * height) {
        std::mt19937 random(42);
        pixels.assign(pixelCount, liro::Color32{10, 20, 30, 255});
        transparency = Samples(pixelCount, depth, random, 0);
        auto bytes = [&](std::vector<uint8_t>& data) {
            return MakeView(data.data(), static_cast<int32_t>(data.size()), cells.emplace_back());
        };
        const liro::Rectangle rect{0, 0, width, height};
        job.Rect = rect;
        job.DstWidth = width;
        job.ByteDepth = depth;
        job.HasAlphaChannel = 1;
        job.AlphaChannel = bytes(transparency);
        job.DstPixels = MakeView(pixels.data(), static_cast<int32_t>(pixels.size()), cells.emplace_back());
        job.Mask1Channel = job.Mask1AlphaBuffer = job.Mask1AlphaBufferEmpty = bytes(none);
        job.Mask2Channel = job.Mask2AlphaBuffer = job.Mask2AlphaBufferEmpty = bytes(none);
        for (int m = 0; m < masks; ++m) {
            MaskBuffers& mask = this->masks[m];
            mask.samples = Samples(pixelCount, depth, random, 128);
            mask.alphaBuffer.resize(static_cast<size_t>(width));
            mask.emptyRows.assign(static_cast<size_t>(height), 0);
            const bool slot1 = m == 0;
            (slot1 ? job.HasMask1 : job.HasMask2) = 1;
            (slot1 ? job.Mask1Rect : job.Mask2Rect) = rect;
            (slot1 ? job.Mask1ContextRect : job.Mask2ContextRect) = rect;
            (slot1 ? job.Mask1Channel : job.Mask2Channel) = bytes(mask.samples);
            (slot1 ? job.Mask1AlphaBuffer : job.Mask2AlphaBuffer) = bytes(mask.alphaBuffer);
            (slot1 ? job.Mask1AlphaBufferEmpty : job.Mask2AlphaBufferEmpty) = bytes(mask.emptyRows);
            (slot1 ? job.Mask1BackgroundColor : job.Mask2BackgroundColor) = 255;
        }
        copy.resize(pixelCount * 4);
        sources.emplace_back(reinterpret_cast<const uint8_t*>(pixels.data()), pixelCount * 4);
        sources.emplace_back(transparency.data(), transparency.size());
        for (int m = 0; m < masks; ++m) sources.emplace_back(this->masks[m].samples.data(), this->masks[m].samples.size());
    }

    void CopySameBytes() {
        for (const auto& [source, size] : sources) {
            std::memcpy(copy.data(), source, size);
            benchmark::DoNotOptimize(copy.data());
        }
        benchmark::ClobberMemory();
    }

    size_t pixelCount;
    std::vector<liro::Color32> pixels;
    std::vector<uint8_t> transparency, none, copy;
    MaskBuffers masks[2];
    std::deque<SafetyCell> cells;
    std::vector<std::pair<const uint8_t*, size_t>> sources;
    LiroAlphaMaskJob job{};
};

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// Args: width, height, depth (bytes per sample), masks.
void BM_AlphaMaskJob(benchmark::State& state) {
    Layer layer(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)),
                static_cast<int32_t>(state.range(2)), static_cast<int>(state.range(3)));
    const LiroJobEntryFn entry = BoundLibrary().AlphaMaskEntry();
    entry(&layer.job, nullptr, nullptr, nullptr, 0);
    layer.CopySameBytes();
    Clock::duration jobTime{}, copyTime{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        entry(&layer.job, nullptr, nullptr, nullptr, 0);
        benchmark::ClobberMemory();
        const Clock::time_point middle = Clock::now();
        layer.CopySameBytes();
        const Clock::time_point end = Clock::now();
        jobTime += middle - start;
        copyTime += end - middle;
    }
    const double pixels = static_cast<double>(layer.pixelCount) * static_cast<double>(state.iterations());
    state.counters["job_Mpx/s"] = pixels / Seconds(jobTime) / 1e6;
    state.counters["memcpy_Mpx/s"] = pixels / Seconds(copyTime) / 1e6;
    state.counters["ratio"] = Seconds(copyTime) / Seconds(jobTime);
}

void Cases(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"width", "height", "depth", "masks"});
    for (const auto& [width, height] : {std::pair{1024, 48}, std::pair{4096, 4096}})
        for (const int depth : {1, 2, 4})
            for (const int masks : {0, 1, 2}) benchmark->Args({width, height, depth, masks});
}

BENCHMARK(BM_AlphaMaskJob)->Apply(Cases)->Unit(benchmark::kMicrosecond);

}  // namespace
