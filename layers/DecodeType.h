// Which of the library's row decoders reads a document's layers: by colour mode and bits per
// sample, with the bytes per sample and the number of colour planes the decoder takes (the
// facts are DecodeTypes.h's).
#pragma once

#include <liro/liro.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "psd/Document.h"

namespace liro::layers {

struct LayerPlanes {
    RowDecodeType decodeType = RowDecodeType_Rgb;
    int32_t byteDepth = 1;  // bytes per sample in the planes; 1 for bitmap documents, whose planes are bits
    int colorChannels = 3;  // colour planes 0 .. colorChannels - 1 of every layer and of the composite
};

// The decoder for the mode and depth, or nothing when the library has none for them.
std::optional<LayerPlanes> FindDecodeType(psd::ColorMode mode, uint16_t depth);

// "doc.psd: colour mode Multichannel at 16 bits is not one the library decodes"
class UnsupportedModeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// FindDecodeType for the document; throws UnsupportedModeError naming the file.
LayerPlanes DecodeTypeFor(const psd::Document& document);

// "Rgb", "Rgb32", "Grayscale", ...: the decoder's name as the manifest and the listing give it.
std::string DecodeTypeName(RowDecodeType type);

}  // namespace liro::layers
