// The decoder job through libliro.so, one case per decode type and depth, on one thread: the
// decoder entry is called directly with a single range of all rows. Samples are pseudo-random
// (the worst case for Lab's lookups), floats spread over [0, 1).
//
// Each iteration times the decoder and, right after it over the same layer, the memcpy reference:
// it reads every plane byte the decoder reads and writes every destination byte once (the first
// destination-sized part of the planes into the pixels, any further plane bytes into a small
// cache-resident scratch, any destination bytes left over with memset). The counters are the
// decoder's layer pixels per second (Mpx/s), the reference's (memcpy_Mpx/s), and their ratio
// (vs_memcpy = decoder / reference), all from the same run. Two layers: 1024 x 48, whose planes and
// pixels stay in L2, and 4096 x 4096, larger than the last-level cache.
//
// BM_DecodeWorkers runs the decoder through the reference host's job system on 1, 2, 4 and 8
// workers over the large layer.
#include <benchmark/benchmark.h>
#include <liro/liro.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "BoundLibrary.h"
#include "host/JobSystem.h"
#include "host/SafetyCell.h"
#include "host/WorkStealingRanges.h"
#include "layers/DecodeTypes.h"

namespace {

using liro::bench::BoundLibrary;
using liro::host::MakeView;
using liro::host::SafetyCell;

struct DecodeCase {
    const char* name;
    liro::RowDecodeType decodeType;
    int32_t byteDepth;

    // What the type reads (layers/DecodeTypes.h).
    const liro::layers::DecodeTypeFacts& facts() const { return *liro::layers::FindDecodeTypeFacts(decodeType); }
    int planeCount() const { return facts().colorPlanes; }
};

// Indexed by the benchmark's first argument.
constexpr DecodeCase kCases[] = {
    {"Rgb8", liro::RowDecodeType_Rgb, 1},          {"Rgb16", liro::RowDecodeType_Rgb, 2},
    {"Grayscale8", liro::RowDecodeType_Grayscale, 1}, {"Grayscale16", liro::RowDecodeType_Grayscale, 2},
    {"Cmyk8", liro::RowDecodeType_Cmyk, 1},        {"Cmyk16", liro::RowDecodeType_Cmyk, 2},
    {"Bitmap", liro::RowDecodeType_Bitmap, 1},     {"Indexed", liro::RowDecodeType_Indexed, 1},
    {"Rgb32", liro::RowDecodeType_Rgb32, 4},       {"Grayscale32", liro::RowDecodeType_Grayscale32, 4},
    {"Lab8", liro::RowDecodeType_Lab, 1},          {"Lab16", liro::RowDecodeType_Lab, 2},
};
constexpr int kCaseCount = static_cast<int>(std::size(kCases));

struct LayerSize {
    const char* name;
    int32_t width, height;
};
// Indexed by the benchmark's second argument.
constexpr LayerSize kSizes[] = {{"L2 1024x48", 1024, 48}, {"DRAM 4096x4096", 4096, 4096}};

uint32_t Mix(uint64_t i) {
    i = (i ^ (i >> 31)) * 0x7FB5D329728EA185ull;
    i = (i ^ (i >> 27)) * 0x81DADEF4BC2DD44Dull;
    return static_cast<uint32_t>(i ^ (i >> 33));
}

// A layer, its pixels and the decoder record over them.
class Layer {
public:
    Layer(const DecodeCase& c, const LayerSize& size)
        : pixelCount_(static_cast<size_t>(size.width) * size.height), pixels_(pixelCount_, liro::Color32{0, 0, 0, 255}) {
        const size_t planeBytes = c.facts().bitPlanes ? (pixelCount_ + 7) / 8
                                                                       : pixelCount_ * static_cast<size_t>(c.byteDepth);
        for (int p = 0; p < c.planeCount(); ++p) {
            std::vector<uint8_t>& plane = planes_.emplace_back(planeBytes);
            if (c.byteDepth == 4) {
                for (size_t i = 0; i < pixelCount_; ++i) {
                    const float sample = static_cast<float>(Mix(i * 4 + p) >> 8) * (1.0f / 16777216.0f);
                    std::memcpy(plane.data() + 4 * i, &sample, 4);
                }
            } else {
                for (size_t i = 0; i < planeBytes; ++i) plane[i] = static_cast<uint8_t>(Mix(i * 4 + p));
            }
        }
        if (c.facts().readsPalette) {
            palette_.resize(768);
            for (size_t i = 0; i < 768; ++i) palette_[i] = static_cast<uint8_t>(Mix(i + 99));
        }
        job_.Rect = liro::Rectangle{0, 0, size.width, size.height};
        job_.DstWidth = size.width;
        job_.ByteDepth = c.byteDepth;
        job_.DecodeType = c.decodeType;
        liro::NativeArrayByte* channels[] = {&job_.ColorChannel0, &job_.ColorChannel1, &job_.ColorChannel2, &job_.ColorChannel3};
        for (int p = 0; p < 4; ++p) *channels[p] = p < c.planeCount() ? Bytes(planes_[p]) : Bytes(none_);
        job_.ColorModeData = palette_.empty() ? Bytes(none_) : Bytes(palette_);
        job_.DstPixels = MakeView(pixels_.data(), static_cast<int32_t>(pixels_.size()), cells_.emplace_back());
    }

    const LiroDecoderJob& Job() const { return job_; }
    size_t PixelCount() const { return pixelCount_; }
    int32_t Height() const { return job_.Rect.Height; }

    void Decode() const {
        liro::host::WorkStealingRanges ranges(Height(), Height(), 1);
        BoundLibrary().DecoderEntry()(const_cast<LiroDecoderJob*>(&job_), nullptr, nullptr, &ranges, 0);
        benchmark::DoNotOptimize(pixels_.data());
        benchmark::ClobberMemory();
    }

    void CopyLikeTheDecoder() {
        uint8_t* const out = reinterpret_cast<uint8_t*>(pixels_.data());
        const size_t outBytes = pixelCount_ * sizeof(liro::Color32);
        size_t written = 0;
        for (const std::vector<uint8_t>& plane : planes_) {
            const size_t intoPixels = std::min(plane.size(), outBytes - written);
            std::memcpy(out + written, plane.data(), intoPixels);
            written += intoPixels;
            for (size_t at = intoPixels; at < plane.size(); at += sizeof scratch_)
                std::memcpy(scratch_, plane.data() + at, std::min(sizeof scratch_, plane.size() - at));
        }
        std::memset(out + written, 0, outBytes - written);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(scratch_);
        benchmark::ClobberMemory();
    }

private:
    liro::NativeArrayByte Bytes(std::vector<uint8_t>& data) {
        return MakeView(data.data(), static_cast<int32_t>(data.size()), cells_.emplace_back());
    }

    size_t pixelCount_;
    std::vector<std::vector<uint8_t>> planes_;
    std::vector<uint8_t> palette_, none_;
    std::vector<liro::Color32> pixels_;
    std::deque<SafetyCell> cells_;
    LiroDecoderJob job_{};
    alignas(64) uint8_t scratch_[32 * 1024];
};

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_DecodeRows(benchmark::State& state) {
    const DecodeCase& c = kCases[state.range(0)];
    const LayerSize& size = kSizes[state.range(1)];
    state.SetLabel(std::string(c.name) + " " + size.name);
    Layer layer(c, size);
    layer.Decode();  // first touch of every page, and the caches warmed as in the loop
    layer.CopyLikeTheDecoder();
    double decodeSeconds = 0, copySeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        layer.Decode();
        const auto decoded = std::chrono::steady_clock::now();
        layer.CopyLikeTheDecoder();
        const auto copied = std::chrono::steady_clock::now();
        decodeSeconds += Seconds(decoded - start);
        copySeconds += Seconds(copied - decoded);
        state.SetIterationTime(Seconds(decoded - start));
    }
    const double megapixels = static_cast<double>(state.iterations()) * static_cast<double>(layer.PixelCount()) / 1e6;
    state.counters["Mpx/s"] = megapixels / decodeSeconds;
    state.counters["memcpy_Mpx/s"] = megapixels / copySeconds;
    state.counters["vs_memcpy"] = copySeconds / decodeSeconds;
}

void BM_DecodeWorkers(benchmark::State& state) {
    const DecodeCase& c = kCases[state.range(0)];
    const int workers = static_cast<int>(state.range(1));
    state.SetLabel(std::string(c.name) + " " + kSizes[1].name + " " + std::to_string(workers) + " workers");
    Layer layer(c, kSizes[1]);
    liro::host::JobSystem jobs(workers);
    const LiroJobEntryFn entry = BoundLibrary().DecoderEntry();
    jobs.RunParallelFor(entry, &layer.Job(), sizeof(LiroDecoderJob), layer.Height(), 16);
    for (auto _ : state) {
        jobs.RunParallelFor(entry, &layer.Job(), sizeof(LiroDecoderJob), layer.Height(), 16);
        benchmark::ClobberMemory();
    }
    state.counters["Mpx/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(layer.PixelCount()) / 1e6, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_DecodeRows)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kCaseCount - 1, 1), {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
// Rgb8 (bound by memory) and Lab8 (bound by arithmetic).
BENCHMARK(BM_DecodeWorkers)->ArgsProduct({{0, 10}, {1, 2, 4, 8}})->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
