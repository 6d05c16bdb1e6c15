// Levels (`levl`): per channel and for the composite, input black and white, gamma, output black
// and white. The channel's record applies first, then the composite's.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "ChannelTables.h"
#include "compose/Adjustment.h"
#include "psd/ByteReader.h"

namespace liro::adjust {

struct LevelsRecord {
    int inputBlack = 0, inputWhite = 255;
    int outputBlack = 0, outputWhite = 255;
    double gamma = 1.0;  // the file's hundredths: 0.1 to 9.99
};

struct LevelsSettings {
    // [0] the composite, then the document's channels in order (red, green, blue; gray alone).
    std::vector<LevelsRecord> records;
};

// The block: a version (2), then 29 records of five 16-bit fields; a `Lvls` tail may add more.
LevelsSettings ReadLevels(psd::ByteReader& data);

// One record as a map of [0, 1].
double LevelsMap(const LevelsRecord& record, double value);

std::shared_ptr<const compose::Adjustment> MakeLevels(const LevelsSettings& settings, Channels channels);

}  // namespace liro::adjust
