// Photo filter (`phfl`): the backdrop seen through a coloured filter, the colour multiplied in at
// the density, optionally keeping each pixel's luminance.
#pragma once

#include <memory>

#include "Color.h"
#include "compose/Adjustment.h"
#include "psd/ByteReader.h"

namespace liro::adjust {

struct PhotoFilterSettings {
    Rgb color;
    double density = 0.25;  // 0..1
    bool preserveLuminosity = true;
};

// The block: a version, then the colour (version 2: a colour record; version 3: Lab as three
// 32-bit 16.16 fixed-point numbers), the density in percent (32 bits) and preserve luminosity.
PhotoFilterSettings ReadPhotoFilter(psd::ByteReader& data);

std::shared_ptr<const compose::Adjustment> MakePhotoFilter(const PhotoFilterSettings& settings);

}  // namespace liro::adjust
