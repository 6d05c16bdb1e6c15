// The compositor on a synthetic document: 20 full-canvas layers of pseudo-random pixels (side
// LIRO_COMPOSE_BENCH_SIDE, 8192 by default), a background, twelve layers in mixed blend modes at
// part opacity, two of them with a clipped layer, an isolated group of three layers and a
// pass-through group of two at part opacity. Compose/<threads> renders the whole canvas with
// that many threads; items are layer pixels (canvas pixels x 20), so items per second is the
// layer pixel rate. ComposeMemcpy/<threads> copies every layer's bytes once into a canvas-sized buffer,
// on as many threads: the memory traffic the compositor cannot go below, for a ratio measured in
// the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "compose/Compositor.h"
#include "host/JobSystem.h"

namespace {

using liro::compose::BlendMode;
using liro::compose::RenderNode;

int32_t Side() {
    const char* side = std::getenv("LIRO_COMPOSE_BENCH_SIDE");
    return side != nullptr ? std::atoi(side) : 8192;
}

uint32_t Mix(uint64_t i) {
    i = (i ^ (i >> 31)) * 0x7FB5D329728EA185ull;
    i = (i ^ (i >> 27)) * 0x81DADEF4BC2DD44Dull;
    return static_cast<uint32_t>(i ^ (i >> 33));
}

RenderNode Layer(int32_t side, uint64_t seed, BlendMode mode, float opacity, bool opaque = false) {
    RenderNode node;
    node.mode = mode;
    node.opacity = opacity;
    liro::layers::Image pixels{side, side, std::vector<liro::Color32>(static_cast<size_t>(side) * side)};
    static liro::host::JobSystem generator(static_cast<int>(std::thread::hardware_concurrency()));
    generator.ParallelFor(side, 16, [&](int32_t first, int32_t end, int) {
        for (size_t i = static_cast<size_t>(first) * side; i < static_cast<size_t>(end) * side; ++i) {
            const uint32_t bits = Mix(i * 0x9E3779B97F4A7C15ull + seed);
            pixels.pixels[i] = liro::Color32{static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                                            static_cast<uint8_t>(bits >> 16),
                                            static_cast<uint8_t>(opaque ? 255 : 128 + (bits >> 25))};
        }
    });
    node.SetPixels(std::move(pixels));
    return node;
}

struct Document {
    int32_t side = Side();
    std::vector<RenderNode> nodes;
    int layerCount = 0;

    Document() {
        uint64_t seed = 1;
        auto layer = [&](BlendMode mode, float opacity, bool opaque = false) {
            ++layerCount;
            return Layer(side, seed++, mode, opacity, opaque);
        };
        nodes.push_back(layer(BlendMode::Normal, 1.0f, true));
        const BlendMode modes[] = {BlendMode::Multiply,   BlendMode::Screen,     BlendMode::Overlay,  BlendMode::SoftLight,
                                   BlendMode::HardLight,  BlendMode::Difference, BlendMode::LinearDodge, BlendMode::Color,
                                   BlendMode::Luminosity, BlendMode::Darken,     BlendMode::Lighten,  BlendMode::VividLight};
        for (int i = 0; i < 12; ++i) {
            nodes.push_back(layer(modes[i], 0.8f));
            if (i == 3 || i == 8) nodes.back().clipped.push_back(layer(i == 3 ? BlendMode::Multiply : BlendMode::Screen, 0.9f));
        }
        RenderNode isolated;
        isolated.group = true;
        isolated.mode = BlendMode::Normal;
        isolated.children.push_back(layer(BlendMode::Normal, 1.0f));
        isolated.children.push_back(layer(BlendMode::Multiply, 0.9f));
        isolated.children.push_back(layer(BlendMode::Hue, 0.7f));
        nodes.push_back(std::move(isolated));
        RenderNode through;
        through.group = true;
        through.mode = BlendMode::PassThrough;
        through.opacity = 0.7f;
        through.children.push_back(layer(BlendMode::Overlay, 1.0f));
        through.children.push_back(layer(BlendMode::Saturation, 0.8f));
        nodes.push_back(std::move(through));
    }
};

const Document& TheDocument() {
    static const Document document;
    return document;
}

void Compose(benchmark::State& state) {
    const Document& document = TheDocument();
    const int threads = static_cast<int>(state.range(0));
    liro::host::JobSystem jobs(threads);
    for (auto _ : state) {
        const liro::layers::Image image =
            liro::compose::Composite(document.nodes, liro::compose::Region{0, 0, document.side, document.side}, jobs);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t{document.side} * document.side * document.layerCount);
    state.counters["layers"] = document.layerCount;
    state.counters["side"] = document.side;
}

void ComposeMemcpy(benchmark::State& state) {
    const Document& document = TheDocument();
    const int threads = static_cast<int>(state.range(0));
    std::vector<const liro::Color32*> layers;
    auto collect = [&](const std::vector<RenderNode>& nodes, auto& self) -> void {
        for (const RenderNode& node : nodes) {
            if (const auto* image = dynamic_cast<const liro::compose::ImageContent*>(node.content.get()))
                layers.push_back(image->Image().pixels.data());
            self(node.children, self);
            self(node.clipped, self);
        }
    };
    collect(document.nodes, collect);
    std::vector<liro::Color32> canvas(static_cast<size_t>(document.side) * document.side);
    liro::host::JobSystem jobs(threads);
    for (auto _ : state) {
        jobs.ParallelFor(document.side, 16, [&](int32_t first, int32_t end, int) {
            const size_t from = static_cast<size_t>(first) * document.side, count = static_cast<size_t>(end - first) * document.side;
            for (const liro::Color32* layer : layers) std::memcpy(canvas.data() + from, layer + from, count * sizeof(liro::Color32));
        });
        benchmark::DoNotOptimize(canvas.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t{document.side} * document.side * document.layerCount);
}

BENCHMARK(Compose)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(ComposeMemcpy)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
