// B(b, s): the colour a blend mode makes of the backdrop b and the layer's colour s, both straight
// (not premultiplied) in [0, 1]. Separable modes work channel by channel; hue, saturation, colour,
// luminosity and the darker/lighter colour modes take the whole colour. Inline: the compositor
// instantiates its row loop once per mode.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>

#include "BlendMode.h"

// The row loops instantiate these per mode; inlined, the switch on the mode folds away.
#define LIRO_BLEND_INLINE [[gnu::always_inline]] inline

namespace liro::compose {

struct Rgb {
    float r = 0, g = 0, b = 0;
};

namespace blend {

// Half an 8-bit level: sums of 8-bit colours that reach 1 exactly may fall a rounding short of it.
inline constexpr float kHalfLevel = 0.5f / 255.0f;

LIRO_BLEND_INLINE float ColorDodge(float b, float s) {
    if (b <= 0.0f) return 0.0f;
    if (s >= 1.0f) return 1.0f;
    return std::min(1.0f, b / (1.0f - s));
}

LIRO_BLEND_INLINE float ColorBurn(float b, float s) {
    if (b >= 1.0f) return 1.0f;
    if (s <= 0.0f) return 0.0f;
    return 1.0f - std::min(1.0f, (1.0f - b) / s);
}

LIRO_BLEND_INLINE float HardLight(float b, float s) {
    return s <= 0.5f ? 2.0f * b * s : 1.0f - 2.0f * (1.0f - b) * (1.0f - s);
}

LIRO_BLEND_INLINE float SoftLight(float b, float s) {
    if (s <= 0.5f) return b - (1.0f - 2.0f * s) * b * (1.0f - b);
    const float d = b <= 0.25f ? ((16.0f * b - 12.0f) * b + 4.0f) * b : std::sqrt(b);
    return b + (2.0f * s - 1.0f) * (d - b);
}

// Colour burn with 2s below the middle, colour dodge with 2s - 1 above it. The editor settles
// the ends by the layer's colour first: s = 0 gives 0 and s = 1 gives 1 whatever the backdrop.
LIRO_BLEND_INLINE float VividLight(float b, float s) {
    if (s <= 0.5f) {
        const float burn = 2.0f * s;
        return burn <= 0.0f ? 0.0f : 1.0f - std::min(1.0f, (1.0f - b) / burn);
    }
    const float dodge = 2.0f * s - 1.0f;
    return dodge >= 1.0f ? 1.0f : std::min(1.0f, b / (1.0f - dodge));
}

// b + s >= 1 gives 1, else 0; the editor keeps a black or white backdrop as it is, like colour
// dodge and burn do.
LIRO_BLEND_INLINE float HardMix(float b, float s) {
    if (b <= 0.0f) return 0.0f;
    if (b >= 1.0f) return 1.0f;
    return b + s >= 1.0f - kHalfLevel ? 1.0f : 0.0f;
}

LIRO_BLEND_INLINE float Divide(float b, float s) {
    if (s <= 0.0f) return b <= 0.0f ? 0.0f : 1.0f;
    return std::min(1.0f, b / s);
}

LIRO_BLEND_INLINE float Separable(BlendMode mode, float b, float s) {
    switch (mode) {
        case BlendMode::Darken: return std::min(b, s);
        case BlendMode::Multiply: return b * s;
        case BlendMode::ColorBurn: return ColorBurn(b, s);
        case BlendMode::LinearBurn: return std::max(0.0f, b + s - 1.0f);
        case BlendMode::Lighten: return std::max(b, s);
        case BlendMode::Screen: return b + s - b * s;
        case BlendMode::ColorDodge: return ColorDodge(b, s);
        case BlendMode::LinearDodge: return std::min(1.0f, b + s);
        case BlendMode::Overlay: return HardLight(s, b);
        case BlendMode::SoftLight: return SoftLight(b, s);
        case BlendMode::HardLight: return HardLight(b, s);
        case BlendMode::VividLight: return VividLight(b, s);
        case BlendMode::LinearLight: return std::clamp(b + 2.0f * s - 1.0f, 0.0f, 1.0f);
        case BlendMode::PinLight: return s <= 0.5f ? std::min(b, 2.0f * s) : std::max(b, 2.0f * s - 1.0f);
        case BlendMode::HardMix: return HardMix(b, s);
        case BlendMode::Difference: return std::abs(b - s);
        case BlendMode::Exclusion: return b + s - 2.0f * b * s;
        case BlendMode::Subtract: return std::max(0.0f, b - s);
        case BlendMode::Divide: return Divide(b, s);
        default: return s;  // normal, dissolve (its alpha is dithered instead), pass-through
    }
}

LIRO_BLEND_INLINE float Lum(Rgb c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }

LIRO_BLEND_INLINE Rgb ClipColor(Rgb c) {
    const float l = Lum(c);
    const float n = std::min({c.r, c.g, c.b}), x = std::max({c.r, c.g, c.b});
    if (n < 0.0f) {
        const float k = l / (l - n);
        c = Rgb{l + (c.r - l) * k, l + (c.g - l) * k, l + (c.b - l) * k};
    }
    if (x > 1.0f) {
        const float k = (1.0f - l) / (x - l);
        c = Rgb{l + (c.r - l) * k, l + (c.g - l) * k, l + (c.b - l) * k};
    }
    return c;
}

LIRO_BLEND_INLINE Rgb SetLum(Rgb c, float l) {
    const float d = l - Lum(c);
    return ClipColor(Rgb{c.r + d, c.g + d, c.b + d});
}

// The darker and lighter colour modes compare Lum in whole 8-bit levels, a tie keeping the
// backdrop: the editor's composites decide so where the two lie within a level.
LIRO_BLEND_INLINE float LumLevel(Rgb c) { return std::nearbyint(Lum(c) * 255.0f); }

LIRO_BLEND_INLINE float Sat(Rgb c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }

// The largest channel becomes s, the middle one scales with it, the smallest becomes 0.
LIRO_BLEND_INLINE Rgb SetSat(Rgb c, float s) {
    float* low = &c.r;
    float* mid = &c.g;
    float* high = &c.b;
    if (*low > *mid) std::swap(low, mid);
    if (*mid > *high) std::swap(mid, high);
    if (*low > *mid) std::swap(low, mid);
    if (*high > *low) {
        *mid = (*mid - *low) * s / (*high - *low);
        *high = s;
    } else {
        *mid = *high = 0.0f;
    }
    *low = 0.0f;
    return c;
}

}  // namespace blend

// B(b, s) for every mode.
LIRO_BLEND_INLINE Rgb Blend(BlendMode mode, Rgb b, Rgb s) {
    switch (mode) {
        case BlendMode::Hue: return blend::SetLum(blend::SetSat(s, blend::Sat(b)), blend::Lum(b));
        case BlendMode::Saturation: return blend::SetLum(blend::SetSat(b, blend::Sat(s)), blend::Lum(b));
        case BlendMode::Color: return blend::SetLum(s, blend::Lum(b));
        case BlendMode::Luminosity: return blend::SetLum(b, blend::Lum(s));
        case BlendMode::DarkerColor: return blend::LumLevel(s) < blend::LumLevel(b) ? s : b;
        case BlendMode::LighterColor: return blend::LumLevel(s) > blend::LumLevel(b) ? s : b;
        default:
            return Rgb{blend::Separable(mode, b.r, s.r), blend::Separable(mode, b.g, s.g),
                       blend::Separable(mode, b.b, s.b)};
    }
}

}  // namespace liro::compose
