// Vibrance (`vibA`, a descriptor): vibrance raises the saturation of dull colours more than of
// vivid ones; saturation changes all alike, as hue/saturation's master does.
#pragma once

#include <memory>

#include "compose/Adjustment.h"
#include "psd/Descriptor.h"

namespace liro::adjust {

struct VibranceSettings {
    double vibrance = 0;    // -100..100
    double saturation = 0;  // -100..100
};

// Items `vibrance` and `Strt`, each absent when zero.
VibranceSettings ReadVibrance(const psd::Descriptor& descriptor, const psd::ByteReader& place);

std::shared_ptr<const compose::Adjustment> MakeVibrance(const VibranceSettings& settings);

}  // namespace liro::adjust
