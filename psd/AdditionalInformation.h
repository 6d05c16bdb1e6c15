// Additional layer information: tagged blocks ("8BIM" or "8B64", a four-character key, a length,
// the data) that fill the rest of a layer record's extra data and of the layer and mask section.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ByteReader.h"

namespace liro::psd {

struct InformationBlock {
    uint8_t key[4];
    ByteReader data;  // the block's data, an area of its own
    // "" when the block lies inside its area; else the problem: its length runs past the area,
    // and `data` ends where the area does.
    std::string cut;

    bool Is(const char* name) const { return std::memcmp(key, name, 4) == 0; }
};

// Whether PSB widens the length of blocks with this key from 4 bytes to 8, in layer records and
// at the document level alike (PSD keeps 4 bytes for every key).
bool HasWideLength(std::string_view key);

// The next block of `area`, or nothing at its end. Skips the zero padding writers leave after a
// block (to an even length or a multiple of four) and a tail too short to be a block. The blocks
// are optional, so damage to them does not stop the reading: a block whose length runs past the
// area is cut at the area's end, and a signature that is not a block's ends the area; either
// adds "<place>: <problem>" to `warnings`.
std::optional<InformationBlock> NextBlock(ByteReader& area, bool large, std::vector<std::string>& warnings);

}  // namespace liro::psd
