// Selective colour (`selc`): for nine colour families (reds, yellows, greens, cyans, blues,
// magentas, whites, neutrals, blacks) a change of cyan, magenta, yellow and black ink, relative
// (in proportion to the ink there is) or absolute. A pixel belongs to each family by how much of
// that colour it holds.
#pragma once

#include <array>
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
std::array<double, 9> FamilyWeights(double r, double g, double b);

std::shared_ptr<const compose::Adjustment> MakeSelectiveColor(const SelectiveColorSettings& settings);

}  // namespace liro::adjust
