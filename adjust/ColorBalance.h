// Colour balance (`blnc`): for shadows, midtones and highlights, a shift along cyan-red,
// magenta-green and yellow-blue (-100 to 100 each), optionally keeping each pixel's lightness.
// Each tone's shift weighs in by how far the sample lies in that tone's band.
#pragma once

#include <array>
#include <memory>

#include "compose/Adjustment.h"
#include "psd/ByteReader.h"

namespace liro::adjust {

struct ColorBalanceSettings {
    // [tone][channel]: tones shadows, midtones, highlights; channels red, green, blue (the
    // cyan-red, magenta-green and yellow-blue sliders).
    std::array<std::array<int, 3>, 3> shifts{};
    bool preserveLuminosity = true;
};

// The block: shadows, midtones and highlights, three 16-bit shifts each, then preserve luminosity.
ColorBalanceSettings ReadColorBalance(psd::ByteReader& data);

// One channel's sample moved by the three tones' shifts for it (each -100..100).
double BalanceMap(double value, int shadows, int midtones, int highlights);

std::shared_ptr<const compose::Adjustment> MakeColorBalance(const ColorBalanceSettings& settings);

}  // namespace liro::adjust
