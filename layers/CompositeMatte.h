// The editor stores the merged composite of a document with transparency blended over white:
// s = c * a / max + white * (1 - a / max). This recovers the colour where the pixel is partly
// transparent: c = (s * max - white * (max - a)) / a, rounded to nearest and clamped to [0, max],
// per channel and at every depth (max 255, 65535 or 1.0). Pixels with alpha 0 or max keep their
// samples. White is max in every channel but Lab's a and b, whose white is their middle.
#pragma once

#include <cstdint>
#include <vector>

#include "layers/DecodeType.h"
#include "psd/Document.h"

namespace liro::layers {

// `planes` are the composite's planes in the library's layout; the one after the colour planes is
// the transparency. Indexed and bitmap samples are not colours and stay as they are.
void RemoveWhiteMatte(std::vector<std::vector<uint8_t>>& planes, const LayerPlanes& layout, psd::ColorMode mode);

}  // namespace liro::layers
