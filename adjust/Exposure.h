// Exposure (`expA`): exposure in stops, an offset and a gamma correction, worked in linear light
// (the sample's 2.2 power) and encoded back: out = ((in^2.2 * 2^exposure + offset)^(1/gamma))^(1/2.2).
#pragma once

#include <memory>

#include "compose/Adjustment.h"
#include "psd/ByteReader.h"

namespace liro::adjust {

struct ExposureSettings {
    double exposure = 0;  // stops, -20 to 20
    double offset = 0;    // -0.5 to 0.5
    double gamma = 1;     // 0.01 to 9.99
};

// The block: a version (1), then exposure, offset and gamma as 32-bit floats.
ExposureSettings ReadExposure(psd::ByteReader& data);

double ExposureMap(const ExposureSettings& settings, double value);

std::shared_ptr<const compose::Adjustment> MakeExposure(const ExposureSettings& settings);

}  // namespace liro::adjust
