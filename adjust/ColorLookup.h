// Colour lookup (`clrL`): a 3D table the file embeds (a .cube text), applied by trilinear
// interpolation. A lookup through an ICC profile (abstract or device link) or a table format other
// than .cube cannot be applied: reading it fails as unsupported, naming the profile or file.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "compose/Adjustment.h"
#include "psd/ByteReader.h"

namespace liro::adjust {

struct Lookup3D {
    int size = 0;              // entries per axis, 2..256
    std::vector<float> table;  // size^3 RGB triples, red fastest
};

// A .cube text: `LUT_3D_SIZE N`, then N^3 lines of three numbers in [0, 1]. Throws Malformed
// through `place` when it is not one.
Lookup3D ParseCube(std::string_view text, const psd::ByteReader& place);

// The block: a version (1), then a versioned descriptor. No lookup chosen gives an adjustment
// that changes nothing.
std::shared_ptr<const compose::Adjustment> ReadColorLookup(psd::ByteReader& data);

std::shared_ptr<const compose::Adjustment> MakeColorLookup(Lookup3D lookup);

}  // namespace liro::adjust
