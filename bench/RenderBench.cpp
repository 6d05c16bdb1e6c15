// A whole document rendered from its layers as `liro render` does: each layer's band decoded
// through the library as the tiles reach it, blended and released, on 1, 2, 4 and 8 workers of
// the host's job system. The document is LIRO_RENDER_BENCH_PSD (made, for instance, by
// `liro-large-psd doc.psd 8192 8 20`); without it the case is skipped. Items are layer pixels.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "BoundLibrary.h"
#include "compose/DocumentRender.h"
#include "host/JobSystem.h"
#include "host/LayerDecoder.h"
#include "layers/DecodeType.h"
#include "psd/Document.h"

namespace {

const liro::psd::Document* TheDocument() {
    static const std::optional<liro::psd::Document> document = []() -> std::optional<liro::psd::Document> {
        const char* path = std::getenv("LIRO_RENDER_BENCH_PSD");
        if (path == nullptr) return std::nullopt;
        liro::psd::Document read = liro::psd::ReadFile(path);
        // Every page in memory first: the cases compare rendering, not the first reads of the disk.
        uint8_t sum = 0;
        for (size_t i = 0; i < read.bytes.size(); i += 4096) sum = static_cast<uint8_t>(sum + read.bytes.data()[i]);
        benchmark::DoNotOptimize(sum);
        return read;
    }();
    return document ? &*document : nullptr;
}

void RenderDocument(benchmark::State& state) {
    const liro::psd::Document* document = TheDocument();
    if (document == nullptr) {
        state.SkipWithError("LIRO_RENDER_BENCH_PSD names no document");
        return;
    }
    const int threads = static_cast<int>(state.range(0));
    liro::host::JobSystem jobs(threads);
    const liro::host::LayerDecoder decoder(liro::bench::BoundLibrary(), jobs);
    const liro::layers::LayerPlanes planes = liro::layers::DecodeTypeFor(*document);
    int64_t layerPixels = 0;
    for (const liro::psd::Layer& layer : document->layers)
        layerPixels += int64_t{layer.bounds.Width()} * layer.bounds.Height();
    for (auto _ : state) {
        const liro::compose::RenderResult result = liro::compose::RenderDocument(*document, planes, decoder, threads);
        benchmark::DoNotOptimize(result.image.pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * layerPixels);
    state.counters["width"] = document->width;
    state.counters["layers"] = static_cast<double>(document->layers.size());
}

BENCHMARK(RenderDocument)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
