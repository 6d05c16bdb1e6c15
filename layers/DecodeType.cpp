/*
 * Turns a document's colour mode and bit depth into the row converter, sample size and colour
 * plane count used for decoding, by table lookup.
 */
#include "DecodeType.h"

#include "DecodeTypes.h"

namespace liro::layers {

using psd::ColorMode;

std::optional<LayerPlanes> FindDecodeType(ColorMode mode, uint16_t depth) {
    // Mode and depth must both match. The facts are dereferenced directly, so each type in this
    // table needs a facts entry.
    for (const ColorModeDecode& decode : kColorModeDecodes)
        if (decode.mode == mode && decode.depth == depth)
            return LayerPlanes{decode.type, decode.byteDepth, FindDecodeTypeFacts(decode.type)->colorPlanes};
    return std::nullopt;
}

LayerPlanes DecodeTypeFor(const psd::Document& document) {
    if (auto planes = FindDecodeType(document.mode, document.depth)) return *planes;
    throw UnsupportedModeError(document.name + ": colour mode " + psd::ColorModeName(document.mode) + " at " +
                               std::to_string(document.depth) + (document.depth == 1 ? " bit" : " bits") +
                               " is not one the library decodes");
}

// A value without facts, say 42, becomes "decode type 42", so messages can still name it.
std::string DecodeTypeName(RowDecodeType type) {
    if (const DecodeTypeFacts* facts = FindDecodeTypeFacts(type)) return std::string(facts->name);
    return "decode type " + std::to_string(static_cast<int>(type));
}

}  // namespace liro::layers
