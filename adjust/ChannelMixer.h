// Channel mixer (`mixr`): each output channel a weighted sum of the red, green and blue inputs
// plus a constant, or (monochrome) one such sum for all three.
#pragma once

#include <array>
#include <memory>

#include "compose/Adjustment.h"
#include "psd/ByteReader.h"

namespace liro::adjust {

struct MixerRow {
    std::array<double, 3> weights{};  // percent of red, green and blue, -200..200
    double constant = 0;              // percent of full scale, -200..200
};

struct ChannelMixerSettings {
    bool monochrome = false;
    std::array<MixerRow, 3> rows;  // red, green, blue outputs; monochrome uses the first
};

// The block: a version (1), monochrome (16 bits), then an output row per channel (red, green,
// blue and the fourth of CMYK documents): five 16-bit fields each, the fourth one CMYK's black.
ChannelMixerSettings ReadChannelMixer(psd::ByteReader& data);

std::shared_ptr<const compose::Adjustment> MakeChannelMixer(const ChannelMixerSettings& settings);

}  // namespace liro::adjust
