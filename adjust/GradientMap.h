// Gradient map (`grdm`): each pixel's luminance picks its colour along a gradient. The block is
// binary; its stops are mapped onto the drawing library's gradient, which evaluates them with the
// editor's midpoints, smoothness and interpolation methods.
#pragma once

#include <memory>

#include "compose/Adjustment.h"
#include "draw/Gradient.h"
#include "psd/ByteReader.h"

namespace liro::adjust {

struct GradientMapSettings {
    draw::Gradient gradient;
    bool reverse = false;
};

// The block: a version (1 to 3), reverse and dither bytes, from version 3 the interpolation
// method's key (`Gcls`, `Perc`, `Lnr `), the gradient's name, the colour stops (location 0..4096,
// midpoint percent, a 16-bit kind, four 16-bit components, two pad bytes), the transparency stops
// (location, midpoint, 16-bit opacity; a gradient map draws opaque and ignores them), then the
// smoothness (0..4096) among the noise fields that follow.
GradientMapSettings ReadGradientMap(psd::ByteReader& data);

// Luminance 0.30 r + 0.59 g + 0.11 b picks the colour, read from a ramp of the gradient.
std::shared_ptr<const compose::Adjustment> MakeGradientMap(const GradientMapSettings& settings);

}  // namespace liro::adjust
