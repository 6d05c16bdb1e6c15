#include "DrawStyle.h"

#include <algorithm>
#include <cmath>

#include "Blur.h"
#include "compose/Blend.h"

namespace liro::effects {
namespace {

using compose::BlendMode;
using compose::EffectSprite;
using compose::StyledLayer;

// The editor's size is the reach of the blur, about two standard deviations of a Gaussian.
double SigmaOf(double size) { return size / 2.0; }

int32_t Ceil(double value) { return static_cast<int32_t>(std::ceil(std::max(0.0, value))); }

// The pixels a spread-and-blur of an effect reaches past its matte.
int32_t BlurReach(const Effect& effect) {
    const double spread = effect.size * effect.spread;
    return GaussianReach(SigmaOf(effect.size - spread)) + Ceil(spread) + 1;
}

int32_t OuterReach(const Effect& effect) {
    switch (effect.kind) {
        case EffectKind::DropShadow: return Ceil(effect.distance) + 1 + BlurReach(effect);
        case EffectKind::OuterGlow: return effect.precise ? Ceil(effect.size) + 1 : BlurReach(effect);
        case EffectKind::Stroke: return effect.position == StrokePosition::Inside ? 0 : Ceil(effect.size) + 1;
        default: return 0;
    }
}

float Apply(const Contour& contour, float value) {
    value = std::clamp(value, 0.0f, 1.0f);
    if (contour.linear) return value;
    const float position = value * 255.0f;
    const int32_t index = std::min(254, static_cast<int32_t>(position));
    const float t = position - static_cast<float>(index);
    return contour.table[static_cast<size_t>(index)] * (1.0f - t) + contour.table[static_cast<size_t>(index) + 1] * t;
}

// The offset of a shadow or satin from its light's angle: away from the light, y down.
void Offset(const Effect& effect, int64_t& dx, int64_t& dy) {
    const double radians = effect.angle * 3.14159265358979323846 / 180.0;
    dx = std::llround(-std::cos(radians) * effect.distance);
    dy = std::llround(std::sin(radians) * effect.distance);
}

// The layer's alpha as coverage, on a plane `margin` pixels wider on every side.
Plane AlphaPlane(const layers::Image& pixels, int32_t margin) {
    Plane plane(pixels.width + 2 * margin, pixels.height + 2 * margin);
    for (int32_t y = 0; y < pixels.height; ++y)
        for (int32_t x = 0; x < pixels.width; ++x)
            plane.At(x + margin, y + margin) =
                static_cast<float>(pixels.pixels[static_cast<size_t>(y) * static_cast<size_t>(pixels.width) + static_cast<size_t>(x)].a) / 255.0f;
    return plane;
}

Plane Shifted(const Plane& plane, int64_t dx, int64_t dy, float outside) {
    Plane shifted(plane.width, plane.height);
    for (int32_t y = 0; y < plane.height; ++y)
        for (int32_t x = 0; x < plane.width; ++x) shifted.At(x, y) = plane.AtOr(int64_t{x} - dx, int64_t{y} - dy, outside);
    return shifted;
}

uint8_t Byte(float value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

// A sprite of the mask's covered part, in one colour or in a paint's colours, the mask at
// document (left, top).
EffectSprite MakeSprite(const Plane& mask, int64_t left, int64_t top, const Effect& effect, const FillPaint* paint) {
    int32_t x0 = mask.width, y0 = mask.height, x1 = -1, y1 = -1;
    for (int32_t y = 0; y < mask.height; ++y)
        for (int32_t x = 0; x < mask.width; ++x)
            if (Byte(mask.At(x, y)) != 0) {
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    EffectSprite sprite;
    sprite.mode = effect.mode == BlendMode::Dissolve ? BlendMode::Normal : effect.mode;
    sprite.opacity = effect.opacity;
    if (x1 < x0) return sprite;
    sprite.left = left + x0;
    sprite.top = top + y0;
    sprite.image.width = x1 - x0 + 1;
    sprite.image.height = y1 - y0 + 1;
    sprite.image.pixels.resize(static_cast<size_t>(sprite.image.width) * static_cast<size_t>(sprite.image.height));
    const Color32 flat{Byte(effect.color.r), Byte(effect.color.g), Byte(effect.color.b), 0};
    std::vector<float> row(paint ? static_cast<size_t>(sprite.image.width) * 4 : 0);
    for (int32_t y = 0; y < sprite.image.height; ++y) {
        if (paint) paint->Row(sprite.left, sprite.top + y, sprite.image.width, row.data());
        for (int32_t x = 0; x < sprite.image.width; ++x) {
            Color32 pixel = flat;
            float coverage = mask.At(x0 + x, y0 + y);
            if (paint) {
                const float* c = &row[static_cast<size_t>(x) * 4];
                pixel = Color32{Byte(c[0]), Byte(c[1]), Byte(c[2]), 0};
                coverage *= c[3];
            }
            pixel.a = Byte(coverage);
            sprite.image.pixels[static_cast<size_t>(y) * static_cast<size_t>(sprite.image.width) + static_cast<size_t>(x)] = pixel;
        }
    }
    return sprite;
}

// The layer's pixels with the interior effects composited over them, as if the layer were
// opaque: colour c and opacity t per pixel; the layer's alpha cuts the result at the end.
struct Interior {
    int32_t width = 0, height = 0;
    std::vector<float> rgb;  // 3 per pixel
    std::vector<float> t;

    // Effect colour s with strength e onto pixel i, in `mode`.
    void Blend(size_t i, compose::Rgb s, float e, BlendMode mode) {
        if (e <= 0.0f) return;
        const float t0 = t[i];
        const float ao = e + t0 * (1.0f - e);
        const compose::Rgb c{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
        const compose::Rgb b = compose::Blend(mode, c, s);
        const float wSource = e * (1.0f - t0), wBlend = e * t0, wBack = (1.0f - e) * t0;
        rgb[3 * i] = (wSource * s.r + wBlend * b.r + wBack * c.r) / ao;
        rgb[3 * i + 1] = (wSource * s.g + wBlend * b.g + wBack * c.g) / ao;
        rgb[3 * i + 2] = (wSource * s.b + wBlend * b.b + wBack * c.b) / ao;
        t[i] = ao;
    }
};

class StyleDrawer {
public:
    StyleDrawer(const layers::Image& pixels, int64_t left, int64_t top, const StyleOptions& options,
                std::vector<std::string>& warnings, std::vector<std::string>* drawn)
        : pixels_(pixels), left_(left), top_(top), options_(options), warnings_(warnings), drawn_(drawn) {}

    StyledLayer Draw(const LayerStyle& style) {
        margin_ = StyleMargin(style);
        padded_ = AlphaPlane(pixels_, margin_);
        alpha_ = AlphaPlane(pixels_, 0);
        const size_t n = alpha_.values.size();
        interior_.width = pixels_.width;
        interior_.height = pixels_.height;
        interior_.rgb.resize(3 * n);
        interior_.t.assign(n, options_.interiorAsGroup ? 1.0f : options_.fill);
        for (size_t i = 0; i < n; ++i) {
            interior_.rgb[3 * i] = pixels_.pixels[i].r / 255.0f;
            interior_.rgb[3 * i + 1] = pixels_.pixels[i].g / 255.0f;
            interior_.rgb[3 * i + 2] = pixels_.pixels[i].b / 255.0f;
        }
        std::vector<const Effect*> strokes;
        for (const Effect& effect : style.effects) {
            switch (effect.kind) {
                case EffectKind::DropShadow: DropShadow(effect); break;
                case EffectKind::OuterGlow: OuterGlow(effect); break;
                case EffectKind::ColorOverlay:
                case EffectKind::GradientOverlay:
                case EffectKind::PatternOverlay: Overlay(effect); break;
                case EffectKind::Satin: Satin(effect); break;
                case EffectKind::InnerGlow: InnerGlow(effect); break;
                case EffectKind::InnerShadow: InnerShadow(effect); break;
                case EffectKind::Stroke: strokes.push_back(&effect); break;
                case EffectKind::BevelEmboss:
                    warnings_.push_back(options_.label + ": bevel and emboss: not drawn");
                    break;
            }
        }
        Content();
        for (EffectSprite& sprite : interiorSprites_) result_.above.push_back(std::move(sprite));
        for (const Effect* stroke : strokes) Stroke(*stroke);
        return std::move(result_);
    }

private:
    void Drawn(const Effect& effect) {
        if (drawn_) drawn_->push_back(EffectName(effect.kind));
    }

    std::unique_ptr<FillPaint> Paint(const Effect& effect, int64_t left, int64_t top, int32_t width, int32_t height) {
        std::string problem = "gradients and patterns are not drawn";
        std::unique_ptr<FillPaint> paint;
        if (options_.paint) paint = options_.paint(effect, left, top, width, height, problem);
        if (!paint) warnings_.push_back(options_.label + ": " + EffectName(effect.kind) + ": " + problem + "; not drawn");
        return paint;
    }

    void DropShadow(const Effect& effect) {
        Plane shadow = padded_;
        const double spread = effect.size * effect.spread;
        Dilate(shadow, spread, 0.0f);
        GaussianBlur(shadow, SigmaOf(effect.size - spread), 0.0f);
        int64_t dx = 0, dy = 0;
        Offset(effect, dx, dy);
        Plane mask = Shifted(shadow, dx, dy, 0.0f);
        for (size_t i = 0; i < mask.values.size(); ++i) {
            float v = Apply(effect.contour, mask.values[i]);
            if (effect.knockout) v *= 1.0f - padded_.values[i];
            mask.values[i] = v;
        }
        Below(mask, effect);
    }

    void OuterGlow(const Effect& effect) {
        Plane glow = padded_;
        if (effect.precise) {
            const Plane distance = DistanceToSet(padded_, [](float v) { return v >= 0.5f; }, false);
            const double full = effect.size * effect.spread, fall = std::max(1.0, effect.size - full);
            for (size_t i = 0; i < glow.values.size(); ++i)
                glow.values[i] = std::max(glow.values[i],
                                          static_cast<float>(std::clamp(1.0 - (distance.values[i] - full) / fall, 0.0, 1.0)));
        } else {
            const double spread = effect.size * effect.spread;
            Dilate(glow, spread, 0.0f);
            GaussianBlur(glow, SigmaOf(effect.size - spread), 0.0f);
        }
        for (float& v : glow.values) v = Apply(effect.contour, std::min(1.0f, v / static_cast<float>(effect.range)));
        Below(glow, effect);
    }

    void Below(const Plane& mask, const Effect& effect) {
        EffectSprite sprite = MakeSprite(mask, left_ - margin_, top_ - margin_, effect, nullptr);
        result_.below.push_back(std::move(sprite));
        Drawn(effect);
    }

    // The strength of an inner shadow or edge glow at each pixel: the outside of the matte (all
    // beyond the layer) choked inwards and blurred.
    Plane InnerEdge(const Effect& effect, int64_t dx, int64_t dy) {
        Plane outside(alpha_.width, alpha_.height);
        for (size_t i = 0; i < outside.values.size(); ++i) outside.values[i] = 1.0f - alpha_.values[i];
        const double choke = effect.size * effect.spread;
        Dilate(outside, choke, 1.0f);
        GaussianBlur(outside, SigmaOf(effect.size - choke), 1.0f);
        if (dx != 0 || dy != 0) outside = Shifted(outside, dx, dy, 1.0f);
        return outside;
    }

    void Overlay(const Effect& effect) {
        std::unique_ptr<FillPaint> paint;
        if (effect.kind != EffectKind::ColorOverlay) {
            paint = Paint(effect, left_, top_, pixels_.width, pixels_.height);
            if (!paint) return;
        }
        AddInterior(Plane(alpha_.width, alpha_.height, 1.0f), effect, paint.get());
    }

    // An interior effect of `strength` per pixel, in the effect's colour or its paint's: blended
    // into the layer's colours, or a sprite inside its alpha when it goes above a clipped run.
    void AddInterior(const Plane& strength, const Effect& effect, const FillPaint* paint = nullptr) {
        Drawn(effect);
        if (options_.interiorAbove) {
            Plane mask = strength;
            const float fade = options_.interiorAsGroup ? options_.fill : 1.0f;
            for (size_t i = 0; i < mask.values.size(); ++i) mask.values[i] *= alpha_.values[i] * fade;
            interiorSprites_.push_back(MakeSprite(mask, left_, top_, effect, paint));
            return;
        }
        const compose::Rgb flat{effect.color.r, effect.color.g, effect.color.b};
        std::vector<float> row(paint ? static_cast<size_t>(pixels_.width) * 4 : 0);
        for (int32_t y = 0; y < pixels_.height; ++y) {
            if (paint) paint->Row(left_, top_ + y, pixels_.width, row.data());
            for (int32_t x = 0; x < pixels_.width; ++x) {
                const size_t i = static_cast<size_t>(y) * static_cast<size_t>(pixels_.width) + static_cast<size_t>(x);
                const float e = effect.opacity * strength.values[i];
                if (paint) {
                    const float* c = &row[static_cast<size_t>(x) * 4];
                    interior_.Blend(i, compose::Rgb{c[0], c[1], c[2]}, e * c[3], effect.mode);
                } else {
                    interior_.Blend(i, flat, e, effect.mode);
                }
            }
        }
    }

    void InnerShadow(const Effect& effect) {
        int64_t dx = 0, dy = 0;
        Offset(effect, dx, dy);
        Plane shadow = InnerEdge(effect, dx, dy);
        for (float& v : shadow.values) v = Apply(effect.contour, v);
        AddInterior(shadow, effect);
    }

    void InnerGlow(const Effect& effect) {
        Plane glow(alpha_.width, alpha_.height);
        if (effect.precise) {
            const Plane distance = DistanceToSet(alpha_, [](float v) { return v < 0.5f; }, true);
            const double full = effect.size * effect.spread, fall = std::max(1.0, effect.size - full);
            for (size_t i = 0; i < glow.values.size(); ++i)
                glow.values[i] = static_cast<float>(std::clamp(1.0 - (distance.values[i] - 1.0 - full) / fall, 0.0, 1.0));
        } else {
            glow = InnerEdge(effect, 0, 0);
        }
        for (float& v : glow.values) {
            float edge = std::min(1.0f, v / static_cast<float>(effect.range));
            if (effect.source == GlowSource::Center) edge = 1.0f - edge;
            v = Apply(effect.contour, edge);
        }
        AddInterior(glow, effect);
    }

    void Satin(const Effect& effect) {
        Plane blurred = alpha_;
        GaussianBlur(blurred, SigmaOf(effect.size), 0.0f);
        int64_t dx = 0, dy = 0;
        Offset(effect, dx, dy);
        const Plane one = Shifted(blurred, dx, dy, 0.0f), other = Shifted(blurred, -dx, -dy, 0.0f);
        Plane satin(alpha_.width, alpha_.height);
        for (size_t i = 0; i < satin.values.size(); ++i) {
            float v = Apply(effect.contour, std::abs(one.values[i] - other.values[i]));
            satin.values[i] = effect.invert ? 1.0f - v : v;
        }
        AddInterior(satin, effect);
    }

    void Content() {
        layers::Image& content = result_.content;
        content.width = pixels_.width;
        content.height = pixels_.height;
        content.pixels.resize(pixels_.pixels.size());
        const float group = options_.interiorAsGroup ? options_.fill : 1.0f;
        for (size_t i = 0; i < content.pixels.size(); ++i)
            content.pixels[i] = Color32{Byte(interior_.rgb[3 * i]), Byte(interior_.rgb[3 * i + 1]),
                                        Byte(interior_.rgb[3 * i + 2]), Byte(alpha_.values[i] * interior_.t[i] * group)};
        result_.left = left_;
        result_.top = top_;
    }

    // Strokes are hard-edged rings around the matte's pixels: outside, the pixels within the
    // size of any covered pixel; inside, the covered pixels within the size of a pixel less than
    // half covered (or the layer's edge). An outside stroke lies under the layer and is cut by
    // its content, so that the two add up to full coverage at the layer's soft edge.
    void Stroke(const Effect& effect) {
        const double size = effect.size;
        Plane ring(padded_.width, padded_.height);
        const bool needOut = effect.position != StrokePosition::Inside;
        const bool needIn = effect.position != StrokePosition::Outside;
        const double reachOut = effect.position == StrokePosition::Center ? std::ceil(size / 2) : size;
        const double reachIn = effect.position == StrokePosition::Center ? std::ceil(size / 2) : size;
        Plane outside, inside;
        if (needOut) outside = DistanceToSet(padded_, [](float v) { return v > 0.0f; }, false);
        if (needIn) inside = DistanceToSet(padded_, [](float v) { return v < 0.5f; }, true);
        for (size_t i = 0; i < ring.values.size(); ++i) {
            const bool covered = padded_.values[i] > 0.0f;
            bool on = false;
            if (effect.position == StrokePosition::Outside) on = outside.values[i] <= reachOut;
            else if (effect.position == StrokePosition::Inside) on = covered && inside.values[i] <= reachIn;
            else on = covered ? inside.values[i] <= reachIn : outside.values[i] <= reachOut;
            ring.values[i] = on ? 1.0f : 0.0f;
        }
        if (effect.position == StrokePosition::Outside) {
            for (int32_t y = 0; y < pixels_.height; ++y)
                for (int32_t x = 0; x < pixels_.width; ++x) {
                    const size_t i = static_cast<size_t>(y) * static_cast<size_t>(pixels_.width) + static_cast<size_t>(x);
                    const float a = alpha_.values[i];
                    const float shown = result_.content.pixels[i].a / 255.0f;
                    float& m = ring.At(x + margin_, y + margin_);
                    m = shown >= 1.0f ? 0.0f : m * (1.0f - a) / (1.0f - shown);
                }
        }
        std::unique_ptr<FillPaint> paint;
        if (effect.fill != FillKind::Color) {
            paint = Paint(effect, left_ - margin_, top_ - margin_, ring.width, ring.height);
            if (!paint) return;
        }
        EffectSprite sprite = MakeSprite(ring, left_ - margin_, top_ - margin_, effect, paint.get());
        if (effect.position == StrokePosition::Outside) {
            result_.below.push_back(std::move(sprite));
        } else {
            result_.above.push_back(std::move(sprite));
        }
        Drawn(effect);
    }

    const layers::Image& pixels_;
    int64_t left_, top_;
    const StyleOptions& options_;
    std::vector<std::string>& warnings_;
    std::vector<std::string>* drawn_;
    int32_t margin_ = 0;
    Plane padded_;  // the alpha with the margin around it
    Plane alpha_;   // the alpha on the layer's rectangle
    struct Interior interior_;
    std::vector<EffectSprite> interiorSprites_;  // interior effects above a clipped run
    StyledLayer result_;
};

}  // namespace

int32_t StyleMargin(const LayerStyle& style) {
    int32_t margin = 0;
    for (const Effect& effect : style.effects) margin = std::max(margin, OuterReach(effect));
    return margin;
}

StyledLayer DrawStyle(const layers::Image& pixels, int64_t left, int64_t top, const LayerStyle& style,
                      const StyleOptions& options, std::vector<std::string>& warnings, std::vector<std::string>* drawn) {
    if (!style.enabled || style.effects.empty() || pixels.width <= 0 || pixels.height <= 0) {
        StyledLayer plain;
        plain.content = pixels;
        for (Color32& pixel : plain.content.pixels) pixel.a = Byte(pixel.a / 255.0f * options.fill);
        plain.left = left;
        plain.top = top;
        return plain;
    }
    return StyleDrawer(pixels, left, top, options, warnings, drawn).Draw(style);
}

}  // namespace liro::effects
