// Selective colour (`selc`): for nine colour families (reds, yellows, greens, cyans, blues,
// magentas, whites, neutrals, blacks) a change of cyan, magenta, yellow and black ink, relative
// (in proportion to the ink there is) or absolute. A pixel belongs to each family by how much of
// that colour it holds.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "compose/Adjustment.h"
#include "psd/ByteReader.h"

namespace liro::adjust {

struct SelectiveColorSettings {
    bool absolute = false;
    // [family][ink]: families reds, yellows, greens, cyans, blues, magentas, whites, neutrals,
    // blacks; inks cyan, magenta, yellow, black; -100..100.
    std::array<std::array<int, 4>, 9> changes{};
};

// The block: a version (1), the method (0 relative, 1 absolute), then ten records of four 16-bit
// ink changes: the first is unused, then the nine families in the order above.
SelectiveColorSettings ReadSelectiveColor(psd::ByteReader& data);

// How much of each family a pixel holds (0..1 each), in the settings' order.
inline std::array<double, 9> FamilyWeights(double r, double g, double b) {
    std::array<double, 9> weights{};
    const double high = std::max({r, g, b}), low = std::min({r, g, b});
    const double mid = r + g + b - high - low;
    // Primaries: the amount the top channel leads by; secondaries: the amount the two top channels
    // lead the third by.
    if (high > mid) {
        const int top = high == r ? 0 : (high == g ? 2 : 4);
        weights[static_cast<size_t>(top)] = high - mid;
    }
    if (mid > low) {
        const int bottom = low == b ? 1 : (low == r ? 3 : 5);  // yellows lack blue, cyans red, magentas green
        weights[static_cast<size_t>(bottom)] = mid - low;
    }
    weights[6] = low > 0.5 ? (low - 0.5) * 2 : 0;
    weights[8] = high < 0.5 ? (0.5 - high) * 2 : 0;
    weights[7] = std::max(0.0, 1 - (std::fabs(high - 0.5) + std::fabs(low - 0.5)));
    return weights;
}

std::shared_ptr<const compose::Adjustment> MakeSelectiveColor(const SelectiveColorSettings& settings);

}  // namespace liro::adjust
