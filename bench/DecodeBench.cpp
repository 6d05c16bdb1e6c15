// The decoder job alone, one case per decode type, over a 4096 x 4096 layer on one thread: the
// decoder entry is called directly with a single range of all rows. Samples are pseudo-random
// (the worst case for Lab's branches), floats spread over [0, 1). Reported as layer pixels per
// second.
//
// Memcpy/<type> is the physical reference for the same layer: it reads every plane byte the
// decoder reads and writes every destination byte once, with memcpy (the first destination-sized
// part of the planes into the pixels, any further plane bytes into a small cache-resident
// scratch, any destination bytes left over with memset).
#include <benchmark/benchmark.h>
#include <liro/liro.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "BoundLibrary.h"
#include "host/SafetyCell.h"
#include "host/WorkStealingRanges.h"

namespace {

using liro::bench::BoundLibrary;
using liro::host::MakeView;
using liro::host::SafetyCell;

constexpr int32_t kSide = 4096;
constexpr size_t kPixelCount = size_t{kSide} * kSide;

struct DecodeCase {
    int32_t decodeType;
    int32_t byteDepth;
    int planeCount;
};

// Indexed by the benchmark argument.
constexpr DecodeCase kCases[] = {
    {RowDecodeType_Rgb32, 4, 3}, {RowDecodeType_Grayscale32, 4, 1}, {RowDecodeType_Rgb, 1, 3},
    {RowDecodeType_Cmyk, 1, 4},  {RowDecodeType_Bitmap, 1, 1},      {RowDecodeType_Grayscale, 1, 1},
    {RowDecodeType_Indexed, 1, 1}, {RowDecodeType_Lab, 1, 3},
};
constexpr const char* kCaseNames[] = {"Rgb32", "Grayscale32", "Rgb", "Cmyk", "Bitmap", "Grayscale", "Indexed", "Lab"};

uint32_t Mix(uint64_t i) {
    i = (i ^ (i >> 31)) * 0x7FB5D329728EA185ull;
    i = (i ^ (i >> 27)) * 0x81DADEF4BC2DD44Dull;
    return static_cast<uint32_t>(i ^ (i >> 33));
}

struct Layer {
    std::vector<std::vector<uint8_t>> planes;
    std::vector<uint8_t> palette;
};

Layer MakeLayer(const DecodeCase& c) {
    Layer layer;
    const size_t planeBytes =
        c.decodeType == RowDecodeType_Bitmap ? (kPixelCount + 7) / 8 : kPixelCount * static_cast<size_t>(c.byteDepth);
    for (int p = 0; p < c.planeCount; ++p) {
        std::vector<uint8_t>& plane = layer.planes.emplace_back(planeBytes);
        if (c.byteDepth == 4) {
            for (size_t i = 0; i < kPixelCount; ++i) {
                const float sample = static_cast<float>(Mix(i * 4 + p) >> 8) * (1.0f / 16777216.0f);
                std::memcpy(plane.data() + 4 * i, &sample, 4);
            }
        } else {
            for (size_t i = 0; i < planeBytes; ++i) plane[i] = static_cast<uint8_t>(Mix(i * 4 + p));
        }
    }
    if (c.decodeType == RowDecodeType_Indexed) {
        layer.palette.resize(768);
        for (size_t i = 0; i < 768; ++i) layer.palette[i] = static_cast<uint8_t>(Mix(i + 99));
    }
    return layer;
}

void ReportPixels(benchmark::State& state, size_t planeBytes) {
    const int64_t pixels = static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPixelCount);
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(planeBytes + kPixelCount * sizeof(Color32)));
}

void BM_Decode(benchmark::State& state) {
    const DecodeCase& c = kCases[state.range(0)];
    state.SetLabel(kCaseNames[state.range(0)]);
    Layer layer = MakeLayer(c);
    std::vector<Color32> pixels(kPixelCount, Color32{0, 0, 0, 255});
    std::deque<SafetyCell> cells;
    auto bytes = [&](std::vector<uint8_t>& data) {
        return MakeView(data.data(), static_cast<int32_t>(data.size()), cells.emplace_back());
    };
    std::vector<uint8_t> none;
    LiroDecoderJob job{};
    job.Rect = Rectangle{0, 0, kSide, kSide};
    job.DstWidth = kSide;
    job.ByteDepth = c.byteDepth;
    job.DecodeType = c.decodeType;
    NativeArrayByte* channels[] = {&job.ColorChannel0, &job.ColorChannel1, &job.ColorChannel2, &job.ColorChannel3};
    for (int p = 0; p < 4; ++p) *channels[p] = p < c.planeCount ? bytes(layer.planes[p]) : bytes(none);
    job.ColorModeData = layer.palette.empty() ? bytes(none) : bytes(layer.palette);
    job.DstPixels = MakeView(pixels.data(), static_cast<int32_t>(pixels.size()), cells.emplace_back());

    const LiroJobEntryFn entry = BoundLibrary().DecoderEntry();
    for (auto _ : state) {
        liro::host::WorkStealingRanges ranges(kSide, kSide, 1);
        entry(&job, nullptr, nullptr, &ranges, 0);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    size_t planeBytes = 0;
    for (const std::vector<uint8_t>& plane : layer.planes) planeBytes += plane.size();
    ReportPixels(state, planeBytes);
}

void BM_Memcpy(benchmark::State& state) {
    const DecodeCase& c = kCases[state.range(0)];
    state.SetLabel(kCaseNames[state.range(0)]);
    Layer layer = MakeLayer(c);
    std::vector<Color32> pixels(kPixelCount, Color32{0, 0, 0, 255});
    std::vector<uint8_t> scratch(32 * 1024);
    uint8_t* const out = reinterpret_cast<uint8_t*>(pixels.data());
    const size_t outBytes = kPixelCount * sizeof(Color32);
    for (auto _ : state) {
        size_t written = 0;
        for (const std::vector<uint8_t>& plane : layer.planes) {
            const size_t intoPixels = std::min(plane.size(), outBytes - written);
            std::memcpy(out + written, plane.data(), intoPixels);
            written += intoPixels;
            for (size_t at = intoPixels; at < plane.size(); at += scratch.size())
                std::memcpy(scratch.data(), plane.data() + at, std::min(scratch.size(), plane.size() - at));
        }
        std::memset(out + written, 0, outBytes - written);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(scratch.data());
        benchmark::ClobberMemory();
    }
    size_t planeBytes = 0;
    for (const std::vector<uint8_t>& plane : layer.planes) planeBytes += plane.size();
    ReportPixels(state, planeBytes);
}

BENCHMARK(BM_Decode)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
