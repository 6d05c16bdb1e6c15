// The reader's share of an export: one 4096 x 4096 channel of a layer turned from the file's
// compression into the library's plane (raw, RLE, ZIP, ZIP with prediction; 8 and 16 bits), and a
// whole 2048 x 2048 RGB layer with transparency from RLE data to RGBA pixels through the reader,
// the decoder job and the alpha-mask job. Reported as channel (or layer) pixels per second.
#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include "BoundLibrary.h"
#include "host/JobSystem.h"
#include "host/LayerDecoder.h"
#include "layers/DecodeType.h"
#include "layers/LayerImage.h"
#include "psd/ChannelDecoder.h"
#include "psd/Document.h"

namespace {

using liro::psd::ChannelInfo;
using liro::psd::Compression;
using liro::psd::Document;
using liro::psd::Layer;

// A photograph-like row mix: smooth gradients, flat runs, and a band of noise.
std::vector<uint8_t> Samples(uint32_t width, uint32_t height, int bytesPerSample, uint32_t seed) {
    std::vector<uint8_t> samples;
    samples.reserve(size_t{width} * height * bytesPerSample);
    uint32_t noise = seed;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            uint32_t value = x < width / 3 ? (x + y) * 16 : x < 2 * width / 3 ? 0x8000 : noise >> 16;
            if (bytesPerSample == 2) samples.push_back(static_cast<uint8_t>(value >> 8));
            samples.push_back(static_cast<uint8_t>(bytesPerSample == 2 ? value : value >> 4));
        }
    return samples;
}

// PackBits, as editors write it: repeats of 3 or more as runs, the rest as literals.
void PackRow(const uint8_t* row, size_t length, std::vector<uint8_t>& out) {
    size_t i = 0;
    while (i < length) {
        size_t run = 1;
        while (i + run < length && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 3) {
            out.push_back(static_cast<uint8_t>(257 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        size_t literal = 0;
        while (i + literal < length && literal < 128 &&
               !(i + literal + 2 < length && row[i + literal] == row[i + literal + 1] &&
                 row[i + literal] == row[i + literal + 2]))
            ++literal;
        out.push_back(static_cast<uint8_t>(literal - 1));
        out.insert(out.end(), row + i, row + i + literal);
        i += literal;
    }
}

std::vector<uint8_t> Encode(const std::vector<uint8_t>& samples, uint32_t width, uint32_t height, int bytesPerSample,
                            Compression compression) {
    const size_t rowBytes = size_t{width} * bytesPerSample;
    std::vector<uint8_t> data;
    if (compression == Compression::Raw) return samples;
    if (compression == Compression::Rle) {
        std::vector<uint8_t> rows;
        std::vector<uint16_t> counts;
        for (uint32_t y = 0; y < height; ++y) {
            const size_t before = rows.size();
            PackRow(samples.data() + y * rowBytes, rowBytes, rows);
            counts.push_back(static_cast<uint16_t>(rows.size() - before));
        }
        for (const uint16_t count : counts) {
            data.push_back(static_cast<uint8_t>(count >> 8));
            data.push_back(static_cast<uint8_t>(count));
        }
        data.insert(data.end(), rows.begin(), rows.end());
        return data;
    }
    std::vector<uint8_t> input = samples;
    if (compression == Compression::ZipPrediction)
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* row = input.data() + y * rowBytes;
            if (bytesPerSample == 2) {
                for (size_t x = width - 1; x > 0; --x) {
                    const uint16_t value = static_cast<uint16_t>((row[2 * x] << 8 | row[2 * x + 1]) -
                                                                 (row[2 * x - 2] << 8 | row[2 * x - 1]));
                    row[2 * x] = static_cast<uint8_t>(value >> 8);
                    row[2 * x + 1] = static_cast<uint8_t>(value);
                }
            } else {
                for (size_t x = width - 1; x > 0; --x) row[x] = static_cast<uint8_t>(row[x] - row[x - 1]);
            }
        }
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    data.resize(libdeflate_zlib_compress_bound(compressor, input.size()));
    data.resize(libdeflate_zlib_compress(compressor, input.data(), input.size(), data.data(), data.size()));
    libdeflate_free_compressor(compressor);
    return data;
}

// A document whose only bytes are the channels' data, one after the other.
struct OneLayer {
    Document document;
    Layer layer;
};

OneLayer MakeLayer(uint32_t side, uint16_t depth, Compression compression, std::initializer_list<int16_t> ids) {
    OneLayer made;
    made.document.name = "bench.psd";
    made.document.width = made.document.height = side;
    made.document.depth = depth;
    made.document.channelCount = 3;
    made.layer.bounds = {0, 0, static_cast<int32_t>(side), static_cast<int32_t>(side)};
    uint32_t seed = 1;
    std::vector<uint8_t> bytes;
    for (const int16_t id : ids) {
        const std::vector<uint8_t> data = Encode(Samples(side, side, depth / 8, seed++), side, side, depth / 8, compression);
        made.layer.channels.push_back(ChannelInfo{id, compression, bytes.size(), data.size()});
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    made.document.bytes = std::move(bytes);
    made.document.layers.push_back(made.layer);
    return made;
}

void BM_DecodeLayerChannel(benchmark::State& state) {
    constexpr uint32_t kSide = 4096;
    const auto compression = static_cast<Compression>(state.range(0));
    const auto depth = static_cast<uint16_t>(state.range(1));
    const OneLayer made = MakeLayer(kSide, depth, compression, {0});
    for (auto _ : state) {
        std::vector<uint8_t> plane = liro::psd::DecodeLayerChannel(made.document, made.layer, made.layer.channels[0]);
        benchmark::DoNotOptimize(plane.data());
    }
    state.SetLabel(liro::psd::CompressionName(compression) + ", " + std::to_string(depth) + "-bit, " +
                   std::to_string(made.document.bytes.size() / 1024) + " KiB in the file");
    state.counters["pixels/s"] = benchmark::Counter(double{kSide} * kSide, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodeLayerChannel)
    ->ArgsProduct({{0, 1, 2, 3}, {8, 16}})
    ->ArgNames({"compression", "depth"})
    ->Unit(benchmark::kMillisecond);

void BM_DecodeLayerImage(benchmark::State& state) {
    constexpr uint32_t kSide = 2048;
    const OneLayer made = MakeLayer(kSide, 8, Compression::Rle, {-1, 0, 1, 2});
    static liro::host::JobSystem jobs(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    const liro::host::LayerDecoder decoder(liro::bench::BoundLibrary(), jobs);
    const liro::layers::LayerPlanes planes = liro::layers::DecodeTypeFor(made.document);
    for (auto _ : state) {
        liro::layers::Image image = liro::layers::DecodeLayerImage(made.document, made.layer, planes, decoder);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.SetLabel("RGB + transparency, RLE, " + std::to_string(jobs.WorkerCount()) + " workers");
    state.counters["pixels/s"] = benchmark::Counter(double{kSide} * kSide, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodeLayerImage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
