// Layer effects on one large layer (side LIRO_EFFECTS_BENCH_SIDE, 8192 by default): a disc of
// soft-edged pixels filling most of the square. Effects/<kind> draws the layer's style with that
// one effect; EffectsBlendOnce blends the layer's pixels once onto an opaque backdrop of its size
// (the W3C source-over on straight colour, in float, as the compositor does for a normal layer).
// Items are layer pixels, so the ratio of the two times is the effect's cost in blends of the
// layer, measured in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "effects/DrawStyle.h"

namespace {

using liro::effects::Effect;
using liro::effects::EffectKind;

int32_t Side() {
    const char* side = std::getenv("LIRO_EFFECTS_BENCH_SIDE");
    return side != nullptr ? std::atoi(side) : 8192;
}

const liro::layers::Image& Disc() {
    static const liro::layers::Image image = [] {
        liro::layers::Image disc;
        disc.width = disc.height = Side();
        disc.pixels.resize(static_cast<size_t>(disc.width) * static_cast<size_t>(disc.height));
        const double centre = disc.width / 2.0, radius = disc.width * 0.45;
        for (int32_t y = 0; y < disc.height; ++y)
            for (int32_t x = 0; x < disc.width; ++x) {
                const double d = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
                const double a = std::clamp(radius - d + 0.5, 0.0, 1.0);
                disc.pixels[static_cast<size_t>(y) * static_cast<size_t>(disc.width) + static_cast<size_t>(x)] =
                    liro::Color32{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 128, static_cast<uint8_t>(a * 255 + 0.5)};
            }
        return disc;
    }();
    return image;
}

Effect Make(EffectKind kind) {
    Effect effect;
    effect.kind = kind;
    effect.contour = liro::effects::LinearContour();
    effect.size = 10;
    effect.distance = 8;
    effect.angle = 120;
    effect.opacity = 0.75f;
    effect.range = 0.5;
    return effect;
}

void EffectsBlendOnce(benchmark::State& state) {
    const liro::layers::Image& layer = Disc();
    std::vector<float> backdrop(layer.pixels.size() * 4, 0.5f);
    for (auto _ : state) {
        for (size_t i = 0; i < layer.pixels.size(); ++i) {
            const liro::Color32 s = layer.pixels[i];
            const float as = s.a / 255.0f;
            float* b = &backdrop[4 * i];
            b[0] = s.r / 255.0f * as + b[0] * (1 - as);
            b[1] = s.g / 255.0f * as + b[1] * (1 - as);
            b[2] = s.b / 255.0f * as + b[2] * (1 - as);
            b[3] = as + b[3] * (1 - as);
        }
        benchmark::DoNotOptimize(backdrop.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(layer.pixels.size()));
}
BENCHMARK(EffectsBlendOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

void Effects(benchmark::State& state, EffectKind kind, bool precise) {
    const liro::layers::Image& layer = Disc();
    liro::effects::LayerStyle style;
    style.effects.push_back(Make(kind));
    style.effects.back().precise = precise;
    liro::effects::StyleOptions options;
    options.fill = 0.8f;
    for (auto _ : state) {
        std::vector<std::string> warnings;
        liro::compose::StyledLayer styled = liro::effects::DrawStyle(layer, 0, 0, style, options, warnings);
        benchmark::DoNotOptimize(styled.content.pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(layer.pixels.size()));
}
BENCHMARK_CAPTURE(Effects, ColorOverlay, EffectKind::ColorOverlay, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Effects, Stroke, EffectKind::Stroke, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Effects, DropShadow, EffectKind::DropShadow, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Effects, OuterGlow, EffectKind::OuterGlow, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Effects, OuterGlowPrecise, EffectKind::OuterGlow, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Effects, InnerShadow, EffectKind::InnerShadow, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Effects, InnerGlow, EffectKind::InnerGlow, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Effects, Satin, EffectKind::Satin, false)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
