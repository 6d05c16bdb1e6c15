// A mask's density, applied on the host side before the mask goes to the library, so that a
// layer exported with its masks looks as it does in the editor. Density d (0 to 255) scales the
// mask's distance from full: m' = max - (max - m) * d / 255, where max is 255, 65535 or 1.0 by
// the samples' depth; integer samples are rounded to nearest (a tie cannot occur: 255 is odd).
#pragma once

#include <cstdint>
#include <vector>

namespace liro::layers {

// When the library will invert the mask (`inverted`), the formula is meant for the inverted
// values: each sample becomes m * d / 255 instead, whose inverse is max - (max - (max - m)) * d / 255.
uint8_t MaskByteWithDensity(uint8_t value, uint8_t density, bool inverted);

// Every sample of a mask plane in the library's layout (1 byte; 2 bytes little-endian; native
// float), `byteDepth` bytes each.
void ApplyMaskDensity(std::vector<uint8_t>& samples, int32_t byteDepth, uint8_t density, bool inverted);

}  // namespace liro::layers
