// The decoder and the alpha-mask job through the reference host on 1, 2, 4 and 8 workers over a
// 4096 x 4096 RGB layer with transparency and a mask over the whole layer: banded (each band's
// decoder rows, then its alpha-mask rows, bands on every worker) against the engine's order (the
// decoder on every worker, then the alpha-mask job once on one). Beside them, memcpy of the
// layer's pixel bytes, for ratios. Then the cost of one small layer (1 x 1 and 64 x 64) at 1 and
// 15 workers: a layer of one band runs on the calling thread, so the two should match.
#include <benchmark/benchmark.h>
#include <liro/liro.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <span>
#include <vector>

#include "BoundLibrary.h"
#include "host/JobSystem.h"
#include "host/LayerDecoder.h"
#include "host/SafetyCell.h"
#include "host/Services.h"

namespace {

using liro::bench::BoundLibrary;

struct Layer {
    std::vector<uint8_t> colour[3], transparency, mask;
    liro::host::LayerSource source;
};

Layer MakeLayer(int32_t side) {
    Layer layer;
    const size_t pixels = size_t(side) * side;
    for (int c = 0; c < 3; ++c) {
        layer.colour[c].resize(pixels);
        for (size_t i = 0; i < pixels; ++i) layer.colour[c][i] = static_cast<uint8_t>(i * (c + 3) + (i >> 11));
        layer.source.colorChannels[c] = layer.colour[c];
    }
    layer.transparency.resize(pixels);
    layer.mask.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        layer.transparency[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
        layer.mask[i] = static_cast<uint8_t>(128 + (i & 127));
    }
    layer.source.rect = liro::Rectangle{0, 0, side, side};
    layer.source.decodeType = liro::RowDecodeType_Rgb;
    layer.source.transparency = layer.transparency;
    layer.source.masks[0] = liro::host::LayerMask{layer.source.rect, layer.mask, 255, false};
    return layer;
}

constexpr int32_t kSide = 4096;

void BM_LayerDecodeAndAlphaMask(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    const bool banded = state.range(1) != 0;
    static const Layer layer = MakeLayer(kSide);
    std::vector<liro::Color32> pixels(size_t{kSide} * kSide);
    liro::host::JobSystem jobs(workers);
    const liro::host::LayerDecoder decoder(BoundLibrary(), jobs);
    for (auto _ : state) {
        decoder.Decode(layer.source, pixels, kSide, {.banded = banded});
        benchmark::ClobberMemory();
    }
    state.SetLabel(banded ? "banded" : "engine's order");
    state.counters["pixels/s"] = benchmark::Counter(double{kSide} * kSide, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LayerDecodeAndAlphaMask)
    ->ArgsProduct({{1, 2, 4, 8}, {0, 1}})
    ->ArgNames({"workers", "banded"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The decoder job alone over the same layer on the same workers, in ranges of one band's rows:
// what banded decoder + alpha-mask should scale like.
void BM_DecoderAlone(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    static const Layer layer = MakeLayer(kSide);
    std::vector<liro::Color32> pixels(size_t{kSide} * kSide);
    std::deque<liro::host::SafetyCell> cells;
    const auto input = [&](std::span<const uint8_t> data) {
        return liro::host::MakeView(const_cast<uint8_t*>(data.data()), static_cast<int32_t>(data.size()),
                                    cells.emplace_back());
    };
    LiroDecoderJob job{};
    job.Rect = layer.source.rect;
    job.DstWidth = kSide;
    job.ByteDepth = 1;
    job.DecodeType = liro::RowDecodeType_Rgb;
    job.ColorChannel0 = input(layer.colour[0]);
    job.ColorChannel1 = input(layer.colour[1]);
    job.ColorChannel2 = input(layer.colour[2]);
    job.ColorChannel3 = job.ColorModeData = input({});
    job.DstPixels = liro::host::MakeView(pixels.data(), static_cast<int32_t>(pixels.size()), cells.emplace_back());
    liro::host::JobSystem jobs(workers);
    for (auto _ : state) {
        jobs.RunParallelFor(BoundLibrary().DecoderEntry(), &job, sizeof job, kSide, liro::host::kBandPixels / kSide);
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] = benchmark::Counter(double{kSide} * kSide, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecoderAlone)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->ArgName("workers")->Unit(benchmark::kMillisecond)->UseRealTime();

// memcpy of the layer's pixel bytes (64 MiB), one thread.
void BM_MemcpyOfTheLayersPixels(benchmark::State& state) {
    std::vector<liro::Color32> from(size_t{kSide} * kSide, liro::Color32{1, 2, 3, 4}), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(liro::Color32));
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] = benchmark::Counter(double{kSide} * kSide, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MemcpyOfTheLayersPixels)->Unit(benchmark::kMillisecond)->UseRealTime();

// One small layer at a time, as an export of many tiny layers runs them.
void BM_SmallLayer(benchmark::State& state) {
    const auto side = static_cast<int32_t>(state.range(0));
    const int workers = static_cast<int>(state.range(1));
    const Layer layer = MakeLayer(side);
    std::vector<liro::Color32> pixels(size_t(side) * side);
    liro::host::JobSystem jobs(workers);
    const liro::host::LayerDecoder decoder(BoundLibrary(), jobs);
    for (auto _ : state) {
        decoder.Decode(layer.source, pixels, side);
        benchmark::ClobberMemory();
    }
    state.counters["layers/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SmallLayer)->ArgsProduct({{1, 64}, {1, 15}})->ArgNames({"side", "workers"})->UseRealTime();

// A parallel-for job of one batch whose entry only takes its ranges: the pool's own cost per job.
void RangesOnlyEntry(void* jobData, void*, void*, void* ranges, int32_t jobIndex) {
    int32_t begin = 0, end = 0;
    while (liro::host::WorkStealingRangeService(ranges, jobIndex, &begin, &end) != 0) benchmark::DoNotOptimize(jobData);
}

void BM_OneBatchJob(benchmark::State& state) {
    liro::host::JobSystem jobs(static_cast<int>(state.range(0)));
    LiroDecoderJob record{};
    for (auto _ : state) jobs.RunParallelFor(&RangesOnlyEntry, &record, sizeof record, 16, 16);
    state.counters["jobs/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OneBatchJob)->Arg(1)->Arg(15)->ArgName("workers")->UseRealTime();

}  // namespace
