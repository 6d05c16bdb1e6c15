#include "Compositor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <span>
#include <utility>

#include "Blend.h"
#include "RowParallel.h"

namespace liro::compose {
namespace {

constexpr int kChannels = 4;  // r, g, b, a per pixel of a float row

// Byte to [0, 1], exactly b / 255.
struct ByteScale {
    float values[256];
    constexpr ByteScale() : values() {
        for (int b = 0; b < 256; ++b) values[b] = static_cast<float>(b) / 255.0f;
    }
};
constexpr ByteScale kByte;

// Columns and rows of the region a node can touch, relative to the region; x1, y1 exclusive.
struct Extent {
    int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;

    bool Empty() const { return x0 >= x1 || y0 >= y1; }
    bool HasRow(int32_t y) const { return y >= y0 && y < y1; }
};

Extent Union(const Extent& a, const Extent& b) {
    if (a.Empty()) return b;
    if (b.Empty()) return a;
    return Extent{std::min(a.x0, b.x0), std::max(a.x1, b.x1), std::min(a.y0, b.y0), std::max(a.y1, b.y1)};
}

enum class StepKind { Layer, Group, Adjustment };

// A node with what the rows need precomputed. A styled layer becomes several layer steps: its
// sprites below, its content (with the clipped run) and its sprites above.
struct Step {
    StepKind kind = StepKind::Layer;
    const RenderNode* node = nullptr;  // for a group: its children's plan, its mask
    std::shared_ptr<const LayerContent> content;
    int64_t left = 0, top = 0;
    int32_t width = 0;
    BlendMode mode = BlendMode::Normal;
    float opacity = 1.0f, fill = 1.0f;
    const Adjustment* adjustment = nullptr;
    Extent extent;
    std::vector<Step> children, clipped;
};

Extent ExtentOf(const Placement& place, const Region& region) {
    const int64_t x0 = place.left - region.left, y0 = place.top - region.top;
    return Extent{static_cast<int32_t>(std::clamp<int64_t>(x0, 0, region.width)),
                  static_cast<int32_t>(std::clamp<int64_t>(x0 + place.width, 0, region.width)),
                  static_cast<int32_t>(std::clamp<int64_t>(y0, 0, region.height)),
                  static_cast<int32_t>(std::clamp<int64_t>(y0 + place.height, 0, region.height))};
}

Step LayerStep(std::shared_ptr<const LayerContent> content, const Placement& place, BlendMode mode, float opacity,
               float fill, const Region& region) {
    Step step;
    step.content = std::move(content);
    step.left = place.left;
    step.top = place.top;
    step.width = place.width;
    step.mode = mode;
    step.opacity = opacity;
    step.fill = fill;
    step.extent = step.content ? ExtentOf(place, region) : Extent{};
    return step;
}

// A sprite of a styled layer: an image of its own, faded by the layer's opacity too.
class SpriteContent final : public LayerContent {
public:
    SpriteContent(std::shared_ptr<const StyledLayer> owner, const layers::Image& image) : owner_(std::move(owner)), image_(image) {}
    void Rows(int32_t first, int32_t count, std::span<Color32> out) const override {
        const size_t from = static_cast<size_t>(first) * static_cast<size_t>(image_.width);
        std::copy_n(image_.pixels.begin() + static_cast<std::ptrdiff_t>(from),
                    std::min(out.size(), static_cast<size_t>(count) * static_cast<size_t>(image_.width)), out.begin());
    }

private:
    std::shared_ptr<const StyledLayer> owner_;
    const layers::Image& image_;
};

void PlanList(const std::vector<RenderNode>& nodes, const Region& region, std::vector<Step>& steps);

Step Plan(const RenderNode& node, const Region& region) {
    Step step;
    step.node = &node;
    step.mode = node.mode;
    step.opacity = node.opacity;
    step.fill = node.fill;
    if (node.group) {
        step.kind = StepKind::Group;
        PlanList(node.children, region, step.children);
        for (const Step& child : step.children) step.extent = Union(step.extent, child.extent);
    } else {
        step = LayerStep(node.content, node.place, node.mode, node.opacity, node.fill, region);
        step.node = &node;
        if (node.adjustment) {
            step.kind = StepKind::Adjustment;
            step.adjustment = node.adjustment.get();
        }
    }
    // Clipped layers show only inside the base: the base's extent is the run's.
    PlanList(node.clipped, region, step.clipped);
    return step;
}

void PlanList(const std::vector<RenderNode>& nodes, const Region& region, std::vector<Step>& steps) {
    for (const RenderNode& node : nodes) {
        if (!node.styled || node.group) {
            steps.push_back(Plan(node, region));
            continue;
        }
        const std::shared_ptr<const StyledLayer>& styled = node.styled;
        auto sprite = [&](const EffectSprite& effect) {
            const Placement place{effect.left, effect.top, effect.image.width, effect.image.height};
            steps.push_back(LayerStep(std::make_shared<SpriteContent>(styled, effect.image), place, effect.mode,
                                      effect.opacity * node.opacity, 1.0f, region));
        };
        for (const EffectSprite& effect : styled->below) sprite(effect);
        const Placement place{styled->left, styled->top, styled->content.width, styled->content.height};
        Step content = LayerStep(std::make_shared<SpriteContent>(styled, styled->content), place, node.mode,
                                 node.opacity, 1.0f, region);
        content.node = &node;
        PlanList(node.clipped, region, content.clipped);
        steps.push_back(std::move(content));
        for (const EffectSprite& effect : styled->above) sprite(effect);
    }
}

// Dissolve's noise: a hash of the pixel's place, uniform in [0, 1).
inline float DissolveNoise(uint32_t seed, int32_t x) {
    uint32_t h = seed ^ (static_cast<uint32_t>(x) * 0x9e3779b1u);
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

// Where a row's source pixels come from.
struct ByteSource {  // a layer's pixels
    const Color32* pixels;
    Rgb Colour(int32_t x) const { return Rgb{kByte.values[pixels[x].r], kByte.values[pixels[x].g], kByte.values[pixels[x].b]}; }
    float Alpha(int32_t x) const { return kByte.values[pixels[x].a]; }
};
struct FloatSource {  // a group's rendered row
    const float* pixels;
    Rgb Colour(int32_t x) const { return Rgb{pixels[x * 4], pixels[x * 4 + 1], pixels[x * 4 + 2]}; }
    float Alpha(int32_t x) const { return pixels[x * 4 + 3]; }
};

// What scales a row's source alpha: a constant, a mask row (alpha bytes) and the dissolve noise.
struct RowAlpha {
    float scale = 1.0f;
    const Color32* mask = nullptr;  // a region row, indexed like the destination
    uint32_t noiseSeed = 0;
    int32_t noiseOrigin = 0;  // document column of destination pixel 0
};

// Dissolve dithers the opacity alone: a pixel shows with its own alpha where the noise is below
// the opacity, else not at all (the editor's composites keep the edges' alpha so).
template <BlendMode M, class Source>
inline float SourceAlpha(const Source& source, int32_t sx, int32_t x, const RowAlpha& alpha) {
    float as = source.Alpha(sx);
    if (alpha.mask != nullptr) as *= kByte.values[alpha.mask[x].a];
    if constexpr (M == BlendMode::Dissolve)
        return DissolveNoise(alpha.noiseSeed, x + alpha.noiseOrigin) < alpha.scale ? as : 0.0f;
    return as * alpha.scale;
}

// W3C source-over with blending, straight colour: d (colour, alpha) <- s with alpha as.
template <BlendMode M>
[[gnu::always_inline]] inline void Over(float* d, Rgb s, float as) {
    const float ab = d[3];
    const Rgb b{d[0], d[1], d[2]};
    const Rgb mixed = Blend(M, b, s);
    if (ab >= 1.0f) {  // an opaque backdrop, the common case: (1 - as) b + as B(b, s)
        d[0] = b.r + as * (mixed.r - b.r);
        d[1] = b.g + as * (mixed.g - b.g);
        d[2] = b.b + as * (mixed.b - b.b);
        return;
    }
    const float ao = as + ab - as * ab;
    const float ws = as * (1.0f - ab), wm = as * ab, wb = (1.0f - as) * ab;
    // Divided, not multiplied by 1 / ao: a layer alone over transparency keeps its colour exactly,
    // which the modes with edges at 0 and 1 (colour burn and dodge) depend on.
    d[0] = (ws * s.r + wm * mixed.r + wb * b.r) / ao;
    d[1] = (ws * s.g + wm * mixed.g + wb * b.g) / ao;
    d[2] = (ws * s.b + wm * mixed.b + wb * b.b) / ao;
    d[3] = ao;
}

// Source pixels [x0, x1) of the destination row, read from source pixel x - offset.
template <BlendMode M, class Source>
void OverRow(float* row, const Source& source, int32_t offset, int32_t x0, int32_t x1, const RowAlpha& alpha) {
    for (int32_t x = x0; x < x1; ++x) {
        const float as = SourceAlpha<M>(source, x - offset, x, alpha);
        if (as <= 0.0f) continue;
        Over<M>(row + x * kChannels, source.Colour(x - offset), as);
    }
}

// A clipped layer onto its base's composite: inside the base's shape (alpha `shape`) the base
// covers the fraction ab / shape, the layer composites onto that, and the result is cut to the
// shape again, so the run never reaches past its base.
template <BlendMode M, class Source>
void ClipRow(float* row, const float* shape, const Source& source, int32_t offset, int32_t x0, int32_t x1,
             const RowAlpha& alpha) {
    for (int32_t x = x0; x < x1; ++x) {
        const float inside = shape[x];
        if (inside <= 0.0f) continue;
        const float as = SourceAlpha<M>(source, x - offset, x, alpha);
        if (as <= 0.0f) continue;
        float* d = row + x * kChannels;
        d[3] = std::min(1.0f, d[3] / inside);
        Over<M>(d, source.Colour(x - offset), as);
        d[3] *= inside;
    }
}

template <class Source>
using OverRowFn = void (*)(float*, const Source&, int32_t, int32_t, int32_t, const RowAlpha&);
template <class Source>
using ClipRowFn = void (*)(float*, const float*, const Source&, int32_t, int32_t, int32_t, const RowAlpha&);

template <class Source, size_t... Modes>
constexpr std::array<OverRowFn<Source>, kBlendModeCount> OverTable(std::index_sequence<Modes...>) {
    return {&OverRow<static_cast<BlendMode>(Modes), Source>...};
}
template <class Source, size_t... Modes>
constexpr std::array<ClipRowFn<Source>, kBlendModeCount> ClipTable(std::index_sequence<Modes...>) {
    return {&ClipRow<static_cast<BlendMode>(Modes), Source>...};
}

template <class Source>
constexpr auto kOverRows = OverTable<Source>(std::make_index_sequence<kBlendModeCount>());
template <class Source>
constexpr auto kClipRows = ClipTable<Source>(std::make_index_sequence<kBlendModeCount>());

// A group drawn as one layer takes the group's mode; pass-through only means something for its
// children, so a pass-through group drawn as one is normal.
BlendMode AsLayerMode(BlendMode mode) { return mode == BlendMode::PassThrough ? BlendMode::Normal : mode; }

// One noise pattern for every layer, fixed to the document's pixels: where dissolved layers
// overlap, the editor's composites show them in the same places.
uint32_t NoiseSeed(int32_t documentRow) { return static_cast<uint32_t>(documentRow) * 0xc2b2ae35u; }

// One thread's rows: float scratch rows by nesting level, reused from row to row.
class RowRenderer {
public:
    explicit RowRenderer(const Region& region) : region_(region) {}

    void Render(const std::vector<Step>& steps, float* row, int32_t y) { DrawList(steps, row, y, 0); }

private:
    float* Scratch(int level) {
        if (static_cast<size_t>(level) >= scratch_.size()) scratch_.resize(static_cast<size_t>(level) + 1);
        std::vector<float>& rowBuffer = scratch_[static_cast<size_t>(level)];
        rowBuffer.resize(static_cast<size_t>(region_.width) * kChannels);
        return rowBuffer.data();
    }
    float* Shape(int level) {
        if (static_cast<size_t>(level) >= shapes_.size()) shapes_.resize(static_cast<size_t>(level) + 1);
        std::vector<float>& shape = shapes_[static_cast<size_t>(level)];
        shape.resize(static_cast<size_t>(region_.width));
        return shape.data();
    }

    static void Clear(float* row, const Extent& extent) {
        std::fill(row + extent.x0 * kChannels, row + extent.x1 * kChannels, 0.0f);
    }

    RowAlpha AlphaFor(float scale, int32_t y) const {
        RowAlpha alpha;
        alpha.scale = scale;
        alpha.noiseSeed = NoiseSeed(y + region_.top);
        alpha.noiseOrigin = region_.left;
        return alpha;
    }

    // The group's mask over row y, indexed like the destination (the extent's columns written):
    // the mask content's alpha inside its rectangle, its background outside. None without a mask.
    const Color32* MaskRow(const Step& step, int32_t y, int level) {
        const RenderNode& group = *step.node;
        if (!group.mask) return nullptr;
        if (static_cast<size_t>(level) >= masks_.size()) masks_.resize(static_cast<size_t>(level) + 1);
        std::vector<Color32>& mask = masks_[static_cast<size_t>(level)];
        mask.resize(static_cast<size_t>(region_.width));
        const Extent& extent = step.extent;
        const Color32 outside{0, 0, 0, group.maskBackground};
        std::fill(mask.begin() + extent.x0, mask.begin() + extent.x1, outside);
        const Placement& place = group.maskPlace;
        const int64_t row = int64_t{y} + region_.top - place.top;
        if (row < 0 || row >= place.height) return mask.data();
        const int64_t offset = place.left - region_.left;
        const int64_t x0 = std::max<int64_t>(extent.x0, offset), x1 = std::min<int64_t>(extent.x1, offset + place.width);
        if (x0 >= x1) return mask.data();
        const std::span<Color32> values = Fetch(place.width);
        group.mask->Rows(static_cast<int32_t>(row), 1, values);
        std::copy(values.begin() + (x0 - offset), values.begin() + (x1 - offset), mask.begin() + x0);
        return mask.data();
    }

    // A row of `width` pixels for a content to fill; used at once, before the next is asked for.
    std::span<Color32> Fetch(int32_t width) {
        if (fetched_.size() < static_cast<size_t>(width)) fetched_.resize(static_cast<size_t>(width));
        return std::span<Color32>(fetched_.data(), static_cast<size_t>(width));
    }

    // The layer's pixels of row y, and the offset from destination to source columns.
    ByteSource LayerRow(const Step& step, int32_t y, int32_t& offset) {
        const int64_t sourceRow = int64_t{y} + region_.top - step.top;
        offset = static_cast<int32_t>(step.left - region_.left);
        const std::span<Color32> pixels = Fetch(step.width);
        step.content->Rows(static_cast<int32_t>(sourceRow), 1, pixels);
        return ByteSource{pixels.data()};
    }

    // An adjustment onto `target`: the row's copy adjusted, then composited back inside the
    // target's own shape, so the backdrop keeps its alpha.
    void DrawAdjustment(const Step& step, float* target, int32_t y, int32_t x0, int32_t x1) {
        int32_t offset = 0;
        const ByteSource coverage = LayerRow(step, y, offset);
        adjusted_.resize(static_cast<size_t>(region_.width) * kChannels);
        adjustShape_.resize(static_cast<size_t>(region_.width));
        float* adjusted = adjusted_.data();
        std::copy(target + x0 * kChannels, target + x1 * kChannels, adjusted + x0 * kChannels);
        step.adjustment->Apply(adjusted + x0 * kChannels, x1 - x0);
        for (int32_t x = x0; x < x1; ++x) {
            adjustShape_[static_cast<size_t>(x)] = target[x * kChannels + 3];
            adjusted[x * kChannels + 3] = coverage.Alpha(x - offset);
        }
        kClipRows<FloatSource>[static_cast<int>(AsLayerMode(step.mode))](
            target, adjustShape_.data(), FloatSource{adjusted}, 0, x0, x1, AlphaFor(step.opacity * step.fill, y));
    }

    // An adjustment with layers clipped to it: its pixels are the adjusted backdrop inside its
    // coverage and the backdrop's shape, and the run draws onto them. The result goes back like
    // the adjustment alone would: its colour inside the coverage, the backdrop keeping its alpha.
    void DrawAdjustmentBase(const Step& step, float* row, int32_t y, int level) {
        const Extent& extent = step.extent;
        float* run = Scratch(level);
        float* shape = Shape(level);
        baseShape_.resize(static_cast<size_t>(region_.width));
        std::copy(row + extent.x0 * kChannels, row + extent.x1 * kChannels, run + extent.x0 * kChannels);
        step.adjustment->Apply(run + extent.x0 * kChannels, extent.x1 - extent.x0);
        int32_t offset = 0;
        const ByteSource coverage = LayerRow(step, y, offset);
        for (int32_t x = extent.x0; x < extent.x1; ++x) {
            baseShape_[static_cast<size_t>(x)] = row[x * kChannels + 3];
            shape[x] = row[x * kChannels + 3] * coverage.Alpha(x - offset);
            run[x * kChannels + 3] = shape[x];
        }
        DrawClippedRun(step, run, shape, y, level, false);
        const ByteSource again = LayerRow(step, y, offset);  // the run may have fetched rows of its own
        for (int32_t x = extent.x0; x < extent.x1; ++x) run[x * kChannels + 3] = again.Alpha(x - offset);
        kClipRows<FloatSource>[static_cast<int>(AsLayerMode(step.mode))](
            row, baseShape_.data(), FloatSource{run}, 0, extent.x0, extent.x1, AlphaFor(step.opacity * step.fill, y));
    }

    void DrawList(const std::vector<Step>& steps, float* row, int32_t y, int level) {
        for (const Step& step : steps)
            if (step.extent.HasRow(y) && !step.extent.Empty()) Draw(step, row, y, level);
    }

    // A node and its clipped run onto `row`.
    void Draw(const Step& step, float* row, int32_t y, int level) {
        if (step.kind == StepKind::Adjustment) {
            if (step.clipped.empty())
                DrawAdjustment(step, row, y, step.extent.x0, step.extent.x1);
            else
                DrawAdjustmentBase(step, row, y, level);
            return;
        }
        const bool group = step.kind == StepKind::Group;
        if (step.clipped.empty()) {
            if (group)
                DrawGroup(step, row, y, level);
            else
                DrawLayer(step, row, y, AsLayerMode(step.mode), step.opacity * step.fill);
            return;
        }
        if (group && step.mode == BlendMode::PassThrough) {
            DrawPassThroughBase(step, row, y, level);
            return;
        }
        // The base and its run on transparency, then as one with the base's mode and opacity.
        float* run = Scratch(level);
        float* shape = Shape(level);
        const Extent& extent = step.extent;
        Clear(run, extent);
        if (group) {
            RenderGroupAlone(step, run, y, level + 1);
            for (int32_t x = extent.x0; x < extent.x1; ++x) shape[x] = run[x * kChannels + 3];
            if (step.fill < 1.0f)
                for (int32_t x = extent.x0; x < extent.x1; ++x) run[x * kChannels + 3] *= step.fill;
        } else {
            int32_t offset = 0;
            const ByteSource source = LayerRow(step, y, offset);
            for (int32_t x = extent.x0; x < extent.x1; ++x) shape[x] = source.Alpha(x - offset);
            DrawLayer(step, run, y, BlendMode::Normal, step.fill);
        }
        DrawClippedRun(step, run, shape, y, level, false);
        const RowAlpha alpha = AlphaFor(step.opacity, y);
        kOverRows<FloatSource>[static_cast<int>(AsLayerMode(step.mode))](row, FloatSource{run}, 0, extent.x0, extent.x1,
                                                                         alpha);
    }

    // The clipped run of `step` onto `target`, inside `shape`. Onto an isolated base (`over`
    // false) each layer keeps the base's alpha; with `over` the target is already the inside of
    // the shape alone and each layer composites over it.
    void DrawClippedRun(const Step& step, float* target, const float* shape, int32_t y, int level, bool over) {
        const Extent& extent = step.extent;
        for (const Step& clipped : step.clipped) {
            const int32_t x0 = std::max(extent.x0, clipped.extent.x0), x1 = std::min(extent.x1, clipped.extent.x1);
            if (!clipped.extent.HasRow(y) || x0 >= x1) continue;
            if (clipped.kind == StepKind::Adjustment) {
                DrawAdjustment(clipped, target, y, x0, x1);
                continue;
            }
            const int mode = static_cast<int>(AsLayerMode(clipped.mode));
            const RowAlpha alpha = AlphaFor(clipped.opacity * clipped.fill, y);
            if (clipped.kind == StepKind::Group) {
                float* alone = Scratch(level + 1);
                Clear(alone, clipped.extent);
                RenderGroupAlone(clipped, alone, y, level + 2);
                if (over)
                    kOverRows<FloatSource>[mode](target, FloatSource{alone}, 0, x0, x1, alpha);
                else
                    kClipRows<FloatSource>[mode](target, shape, FloatSource{alone}, 0, x0, x1, alpha);
            } else {
                int32_t offset = 0;
                const ByteSource source = LayerRow(clipped, y, offset);
                if (over)
                    kOverRows<ByteSource>[mode](target, source, offset, x0, x1, alpha);
                else
                    kClipRows<ByteSource>[mode](target, shape, source, offset, x0, x1, alpha);
            }
        }
    }

    // A pass-through group with a clipped run. Its children blend into a copy of the backdrop as
    // always; where the group's own shape (its children alone on transparency) covers the
    // fraction k of a pixel, that copy is the backdrop's 1 - k plus k of what lies inside the
    // shape. The run composites onto the inside alone, the two parts are put back together, and
    // the copy fades in by the group's opacity and mask. Over transparency this is the isolated
    // clipping above; over an opaque backdrop the run sees the group's children blended into it.
    void DrawPassThroughBase(const Step& step, float* row, int32_t y, int level) {
        const Extent& extent = step.extent;
        float* through = Scratch(level);
        float* shape = Shape(level);
        Clear(through, extent);
        RenderGroupAlone(step, through, y, level + 1);
        for (int32_t x = extent.x0; x < extent.x1; ++x) shape[x] = through[x * kChannels + 3];
        std::copy(row + extent.x0 * kChannels, row + extent.x1 * kChannels, through + extent.x0 * kChannels);
        DrawList(step.children, through, y, level + 1);
        for (int32_t x = extent.x0; x < extent.x1; ++x)
            Unmix(through + x * kChannels, row + x * kChannels, shape[x]);
        DrawClippedRun(step, through, shape, y, level, true);
        for (int32_t x = extent.x0; x < extent.x1; ++x) Remix(through + x * kChannels, row + x * kChannels, shape[x]);
        FadeIn(row, through, extent, step.opacity * step.fill, MaskRow(step, y, level));
    }

    // t = (1 - k) b + k inside, premultiplied: t becomes the inside (transparent where k is 0).
    static void Unmix(float* t, const float* b, float k) {
        if (k <= 0.0f) {
            t[0] = t[1] = t[2] = t[3] = 0.0f;
            return;
        }
        const float alpha = std::clamp((t[3] - (1.0f - k) * b[3]) / k, 0.0f, 1.0f);
        if (alpha <= 0.0f) {
            t[0] = t[1] = t[2] = t[3] = 0.0f;
            return;
        }
        for (int c = 0; c < 3; ++c)
            t[c] = std::clamp((t[c] * t[3] - (1.0f - k) * b[c] * b[3]) / (k * alpha), 0.0f, 1.0f);
        t[3] = alpha;
    }

    // The inside `t` back with the backdrop outside the shape: (1 - k) b + k t, premultiplied.
    static void Remix(float* t, const float* b, float k) {
        const float alpha = (1.0f - k) * b[3] + k * t[3];
        if (alpha <= 0.0f) {
            t[0] = t[1] = t[2] = t[3] = 0.0f;
            return;
        }
        for (int c = 0; c < 3; ++c) t[c] = ((1.0f - k) * b[3] * b[c] + k * t[3] * t[c]) / alpha;
        t[3] = alpha;
    }

    // row <- row + (through - row) k per pixel, premultiplied, k the scale times the mask.
    static void FadeIn(float* row, const float* through, const Extent& extent, float scale, const Color32* mask) {
        for (int32_t x = extent.x0; x < extent.x1; ++x) {
            const float k = scale * (mask != nullptr ? kByte.values[mask[x].a] : 1.0f);
            float* b = row + x * kChannels;
            const float* t = through + x * kChannels;
            const float ao = b[3] + (t[3] - b[3]) * k;
            if (ao <= 0.0f) {
                b[0] = b[1] = b[2] = b[3] = 0.0f;
                continue;
            }
            for (int c = 0; c < 3; ++c) b[c] = (b[c] * b[3] + (t[c] * t[3] - b[c] * b[3]) * k) / ao;
            b[3] = ao;
        }
    }

    void DrawLayer(const Step& step, float* row, int32_t y, BlendMode mode, float scale) {
        int32_t offset = 0;
        const ByteSource source = LayerRow(step, y, offset);
        kOverRows<ByteSource>[static_cast<int>(mode)](row, source, offset, step.extent.x0, step.extent.x1,
                                                      AlphaFor(scale, y));
    }

    // The group's children on the transparent `target`, cut by the group's mask.
    void RenderGroupAlone(const Step& step, float* target, int32_t y, int level) {
        DrawList(step.children, target, y, level);
        if (const Color32* mask = MaskRow(step, y, level))
            for (int32_t x = step.extent.x0; x < step.extent.x1; ++x) target[x * kChannels + 3] *= kByte.values[mask[x].a];
    }

    void DrawGroup(const Step& step, float* row, int32_t y, int level) {
        const float scale = step.opacity * step.fill;
        const Extent& extent = step.extent;
        if (step.mode != BlendMode::PassThrough) {
            float* alone = Scratch(level);
            Clear(alone, extent);
            DrawList(step.children, alone, y, level + 1);
            RowAlpha alpha = AlphaFor(scale, y);
            alpha.mask = MaskRow(step, y, level);
            kOverRows<FloatSource>[static_cast<int>(step.mode)](row, FloatSource{alone}, 0, extent.x0, extent.x1, alpha);
            return;
        }
        const Color32* mask = MaskRow(step, y, level);
        if (scale >= 1.0f && mask == nullptr) {
            DrawList(step.children, row, y, level);
            return;
        }
        // The children into a copy of the backdrop, then the copy faded in by opacity and mask.
        float* through = Scratch(level);
        std::copy(row + extent.x0 * kChannels, row + extent.x1 * kChannels, through + extent.x0 * kChannels);
        DrawList(step.children, through, y, level + 1);
        FadeIn(row, through, extent, scale, mask);
    }

    Region region_;
    std::vector<std::vector<float>> scratch_;
    std::vector<std::vector<float>> shapes_;
    std::vector<std::vector<Color32>> masks_;
    std::vector<Color32> fetched_;
    std::vector<float> adjusted_, adjustShape_;
    std::vector<float> baseShape_;  // the backdrop's alpha under an adjustment with a clipped run
};

// To the nearest level, halves up.
uint8_t ToByte(float value) { return static_cast<uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f); }

}  // namespace

layers::Image Composite(const std::vector<RenderNode>& nodes, const Region& region, int threads) {
    layers::Image image{region.width, region.height,
                        std::vector<Color32>(static_cast<size_t>(region.width) * static_cast<size_t>(region.height))};
    std::vector<Step> steps;
    steps.reserve(nodes.size());
    PlanList(nodes, region, steps);

    const int workers = std::max(1, threads);
    std::vector<RowRenderer> renderers(static_cast<size_t>(workers), RowRenderer(region));
    std::vector<std::vector<float>> rows(static_cast<size_t>(workers));
    ForEachRowBand(region.height, workers, [&](int thread, int32_t first, int32_t end) {
        RowRenderer& renderer = renderers[static_cast<size_t>(thread)];
        std::vector<float>& row = rows[static_cast<size_t>(thread)];
        row.resize(static_cast<size_t>(region.width) * kChannels);
        for (int32_t y = first; y < end; ++y) {
            std::fill(row.begin(), row.end(), 0.0f);
            renderer.Render(steps, row.data(), y);
            Color32* out = image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(region.width);
            for (int32_t x = 0; x < region.width; ++x) {
                const float* p = row.data() + x * kChannels;
                const uint8_t alpha = ToByte(p[3]);
                out[x] = alpha == 0 ? Color32{0, 0, 0, 0} : Color32{ToByte(p[0]), ToByte(p[1]), ToByte(p[2]), alpha};
            }
        }
    });
    return image;
}

}  // namespace liro::compose
