// A layer's pixels through the library: its planes decoded by the reader, the decoder job and the
// alpha-mask job run by the reference host into a buffer of the layer's own size, and, for
// --canvas, the result placed on a transparent image of the document's size.
#pragma once

#include <liro/liro.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "DecodeType.h"
#include "host/LayerDecoder.h"
#include "psd/Document.h"

namespace liro::layers {

struct Image {
    int32_t width = 0, height = 0;
    std::vector<Color32> pixels;  // width * height, rows top to bottom
};

// Every pixel starts transparent black: the jobs write each pixel of the rectangle, so this value
// only remains where a job stopped on an error before reaching it.
inline constexpr Color32 kUntouchedPixel{0, 0, 0, 0};

// The mask a layer is exported with, in mask slot 1. A mask is usable when it is there, its
// channel is among the layer's and it is not disabled. The real user mask (-3), when usable, goes
// alone: the editor stores in it the layer mask and the vector mask combined, so applying the
// layer mask (-2) too would count the layer mask twice. Otherwise the layer mask, when usable.
// Slot 2 stays free. The mask's density is applied (MaskDensity.h); feather is not.
struct AppliedMask {
    const psd::Mask* mask = nullptr;
    int16_t channelId = 0;
};
std::optional<AppliedMask> MaskToApply(const psd::Layer& layer);

// Whether this mask of the layer (`channelId` -2 or -3) is the one MaskToApply gives.
bool MaskApplies(const psd::Layer& layer, const std::optional<psd::Mask>& mask, int16_t channelId);

// Wall-clock seconds spent decoding channels (the reader) and running the library's jobs, added up
// over the calls that are given the same record.
struct DecodeTimings {
    double channels = 0;
    double jobs = 0;
};

// Decodes the layer into an image of its bounds' size. The sizes (the layer's and each applied
// mask's, against the library's views) and the colour channels the decoder reads are checked
// first, then the channels are decoded, and only then is the image allocated. Throws
// host::LiroError when a job fails, psd::ReadError when a colour channel is missing or a channel
// cannot be decoded, std::length_error when the layer or a mask is too large for the library's
// views.
Image DecodeLayerImage(const psd::Document& document, const psd::Layer& layer, const LayerPlanes& planes,
                       const host::LayerDecoder& decoder, DecodeTimings* timings = nullptr);

// The layer's mask alone (the one MaskToApply gives) over `area` (document pixels): an image of
// the area's size whose alpha is what the mask lets through of an opaque layer there, its default
// colour outside its rectangle; the colour means nothing. For a group's mask, which cuts the
// composite of the group's children.
Image DecodeMaskImage(const psd::Document& document, const psd::Layer& layer, const LayerPlanes& planes,
                      const host::LayerDecoder& decoder, const psd::Bounds& area);

// The document's merged composite as a layer of the canvas's size; its transparency is the first
// plane after the colour planes when the document says the composite has one, and then the
// colour, which the editor stores blended over white, is recovered first (CompositeMatte.h). Only
// those planes are decoded. Throws as DecodeLayerImage does.
Image DecodeCompositeImage(const psd::Document& document, const LayerPlanes& planes,
                           const host::LayerDecoder& decoder, DecodeTimings* timings = nullptr);

// The image placed with its top-left pixel at (left, top) on a transparent canvas, the parts off
// the canvas cut away.
Image PlaceOnCanvas(const Image& image, int32_t left, int32_t top, int32_t canvasWidth, int32_t canvasHeight);

}  // namespace liro::layers
