// Black & white (`blwh`, a descriptor): gray from six colour weights (reds, yellows, greens,
// cyans, blues, magentas, in percent), optionally tinted. A pixel's gray is its lowest channel,
// plus what the two top channels lead it by times their secondary colour's weight, plus what the
// top channel leads the middle one by times its primary colour's weight.
#pragma once

#include <array>
#include <memory>

#include "Color.h"
#include "compose/Adjustment.h"
#include "psd/Descriptor.h"

namespace liro::adjust {

struct BlackAndWhiteSettings {
    // reds, yellows, greens, cyans, blues, magentas; the editor's defaults
    std::array<double, 6> weights{40, 60, 40, 60, 20, 80};
    bool tint = false;
    Rgb tintColor;
};

// Items `Rd  `, `Yllw`, `Grn `, `Cyn `, `Bl  `, `Mgnt`, `useTint` and `tintColor` (an RGB colour
// object of 0..255 components).
BlackAndWhiteSettings ReadBlackAndWhite(const psd::Descriptor& descriptor, const psd::ByteReader& place);

double BlackAndWhiteGray(const BlackAndWhiteSettings& settings, double r, double g, double b);

std::shared_ptr<const compose::Adjustment> MakeBlackAndWhite(const BlackAndWhiteSettings& settings);

}  // namespace liro::adjust
