// Additional layer information: tagged blocks ("8BIM" or "8B64", a four-character key, a length,
// the data) that fill the rest of a layer record's extra data and of the layer and mask section.
#pragma once

#include <cstring>
#include <optional>

#include "ByteReader.h"

namespace liro::psd {

struct InformationBlock {
    uint8_t key[4];
    ByteReader data;  // the block's data, an area of its own

    bool Is(const char* name) const { return std::memcmp(key, name, 4) == 0; }
};

// The next block of `area`, or nothing at its end. Skips the zero padding writers leave after a
// block (to an even length or a multiple of four) and a tail too short to be a block.
std::optional<InformationBlock> NextBlock(ByteReader& area, bool large);

}  // namespace liro::psd
