// The mask data of a layer record: the layer mask and, when the length holds it, the real user mask.
#pragma once

#include "ByteReader.h"
#include "Document.h"

namespace liro::psd {

// Reads the length-prefixed mask data at the reader's position into layer.layerMask and
// layer.userMask, and steps past it.
void ReadMaskData(ByteReader& extra, Layer& layer, int version);

// Checks a rectangle read from the file: bottom >= top, right >= left, both sizes within the
// format's limit, all in 64-bit arithmetic. `what` names it in the problem text.
Bounds CheckedBounds(const ByteReader& reader, int32_t top, int32_t left, int32_t bottom, int32_t right, int version,
                     const char* what);

}  // namespace liro::psd
