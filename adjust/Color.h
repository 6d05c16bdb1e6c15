// Colour helpers the adjustments share: HSL as the editor's colour adjustments use it, the
// luminance weights they measure with, and the colour record of the binary blocks.
#pragma once

#include <cstdint>

#include "psd/ByteReader.h"

namespace liro::adjust {

struct Hsl {
    double hue, saturation, lightness;  // degrees [0, 360), [0, 1], [0, 1]
};

Hsl ToHsl(double r, double g, double b);
void FromHsl(const Hsl& hsl, float* rgb);

// The luminance the editor's colour adjustments keep ("preserve luminosity"): 0.30 r + 0.59 g + 0.11 b.
inline double Luminance(double r, double g, double b) { return 0.30 * r + 0.59 * g + 0.11 * b; }

struct Rgb {
    double r = 0, g = 0, b = 0;  // [0, 1]
};

// A colour record of the binary blocks: a 16-bit colour space, then four 16-bit components.
// RGB, HSB, CMYK, Lab and gray become RGB; any other space fails as unsupported.
Rgb ReadColorRecord(psd::ByteReader& data, const char* what);

// CIE Lab (D50, L 0..100) as sRGB.
Rgb LabToRgb(double l, double a, double b);

}  // namespace liro::adjust
