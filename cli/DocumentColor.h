// What the PNGs of a document say about their pixels: the document's colour profile (iCCP, or
// sRGB where the profile is sRGB) and its resolution (pHYs); and, with --to-srgb, the conversion
// of the pixels from the document's profile to sRGB through Little CMS. RGB and grayscale pixels
// convert as the library gives them; CMYK converts from the document's own samples, which the
// library's RGB no longer holds: for a layer and the stored composite, decoded again.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "png/PngWriter.h"
#include "layers/LayerImage.h"
#include "psd/Document.h"

namespace liro::cli {

using png::PngChunk;

class SrgbConversion;

struct DocumentColor {
    std::vector<PngChunk> chunks;  // before the image data, in this order
    // Set when the pixels are converted to sRGB before they are encoded; shared by every image of
    // the document, from several threads at once.
    std::shared_ptr<const SrgbConversion> conversion;
    std::string note;  // what --to-srgb did, or why it left the pixels, for the tool's messages

    // Converts an image made from the library's pixels (a render, a merged group) in place when a
    // conversion of RGB or grayscale is set (alpha stays). CMYK renders keep the library's colour.
    void Apply(layers::Image& image) const;
    // Converts the layer's image, of the layer's bounds, before it is placed; a CMYK document's from
    // the layer's own colour channels. Throws psd::ReadError as decoding the channels does.
    void ApplyToLayer(const psd::Document& document, const psd::Layer& layer, layers::Image& image) const;
    // Converts the stored composite's image, of the canvas's size; a CMYK document's from the
    // composite's own colour planes.
    void ApplyToComposite(const psd::Document& document, layers::Image& image) const;
};

// The chunks and, with `toSrgb`, the conversion for the images of `document`. Without it the
// pixels stay as the library makes them, and a profile is written only where it describes those
// pixels: an RGB profile of an RGB document. Throws std::runtime_error when the profile cannot be
// read and `toSrgb` asks for it.
DocumentColor ColorOfDocument(const psd::Document& document, bool toSrgb);

}  // namespace liro::cli
