/*
 * Pulls integer and float mask samples toward full by density. ApplyMaskDensity picks the sample
 * width, and both integer widths share WithDensity, so one byte and two bytes round alike. Samples
 * are rewritten in place, and a byteDepth other than 1, 2 or 4 leaves them unchanged.
 */
#include "MaskDensity.h"

#include <cstring>

namespace liro::layers {
namespace {

// The distance from full, scaled and rounded: (max - m) * d / 255, or m * d / 255 when inverted.
template <typename Integer>
Integer WithDensity(Integer value, uint64_t max, uint8_t density, bool inverted) {
    // Not inverted, value 100 at density 128: distance 155, (19840 + 127) / 255 = 78, result 255 -
    // 78 = 177. Adding 127 before dividing rounds to nearest.
    const uint64_t distance = inverted ? value : max - value;
    const uint64_t scaled = (distance * density + 127) / 255;
    return static_cast<Integer>(inverted ? scaled : max - scaled);
}

}  // namespace

uint8_t MaskByteWithDensity(uint8_t value, uint8_t density, bool inverted) {
    return WithDensity<uint8_t>(value, 255, density, inverted);
}

void ApplyMaskDensity(std::vector<uint8_t>& samples, int32_t byteDepth, uint8_t density, bool inverted) {
    if (density == 255) return;
    if (byteDepth == 1) {
        for (uint8_t& sample : samples) sample = MaskByteWithDensity(sample, density, inverted);
    } else if (byteDepth == 2) {
        for (size_t i = 0; i + 1 < samples.size(); i += 2) {
            const auto value = static_cast<uint16_t>(samples[i] | samples[i + 1] << 8);
            const uint16_t result = WithDensity<uint16_t>(value, 65535, density, inverted);
            samples[i] = static_cast<uint8_t>(result);
            samples[i + 1] = static_cast<uint8_t>(result >> 8);
        }
    } else if (byteDepth == 4) {
        for (size_t i = 0; i + 3 < samples.size(); i += 4) {
            float value;
            std::memcpy(&value, samples.data() + i, 4);
            // Floats are not clamped, so a value above 1 has a negative distance and stays above 1
            // unless density is 0.
            const double distance = inverted ? double{value} : 1.0 - double{value};
            const double scaled = distance * density / 255.0;
            const auto result = static_cast<float>(inverted ? scaled : 1.0 - scaled);
            std::memcpy(samples.data() + i, &result, 4);
        }
    }
}

}  // namespace liro::layers
