// What a layer with effects draws: sprites below it (shadows, outer glow, an outside stroke), its
// own pixels with the interior effects and fill opacity applied, and sprites above it (inside and
// centre strokes). A renderer draws below, content (with the layer's mode), above, in order, each
// faded by the layer's opacity, in place of the layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compose/BlendMode.h"
#include "layers/LayerImage.h"

namespace liro::effects {

struct EffectSprite {
    layers::Image image;  // straight RGBA; the effect's coverage in the alpha
    int64_t left = 0, top = 0;
    compose::BlendMode mode = compose::BlendMode::Normal;
    float opacity = 1.0f;
};

struct StyledLayer {
    std::vector<EffectSprite> below;
    layers::Image content;
    int64_t left = 0, top = 0;
    std::vector<EffectSprite> above;
    std::vector<std::string> drawn;  // the effects drawn, by name, bottom-most first
};

}  // namespace liro::effects
