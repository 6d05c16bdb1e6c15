/*
 * Checks the image size, then the colour channels, then the size of the mask to apply, and throws
 * at the first failure without changing the layer.
 */
#include "DecodeChecks.h"

#include <optional>

#include "LayerImage.h"
#include "ViewLimits.h"
#include "psd/ChannelDecoder.h"
#include "psd/Failure.h"

namespace liro::layers {

void CheckLayerBeforeDecoding(const psd::Document& document, const psd::Layer& layer, const LayerPlanes& planes,
                              int64_t width, int64_t height, const std::string& what, bool colour) {
    CheckViewSizes(width, height, planes.byteDepth, what);
    // With colour false the loop never runs, so a layer lacking colour channels passes.
    for (int c = 0; c < planes.colorChannels && colour; ++c)
        if (layer.FindChannel(static_cast<int16_t>(c)) == nullptr)
            psd::Fail(psd::ReadErrorKind::Malformed, document.name, psd::LayerPlace(layer.index, &layer.name),
                      "no channel " + std::to_string(c) + ", which the " + DecodeTypeName(planes.decodeType) +
                          " decoder reads (channels 0 to " + std::to_string(planes.colorChannels - 1) + ")");
    // The mask has bounds of its own, so it is measured apart from the image. The lookup result is
    // dereferenced directly, which relies on MaskToApply naming a channel the layer has.
    if (const std::optional<AppliedMask> applied = MaskToApply(layer)) {
        const psd::Bounds bounds = psd::LayerChannelBounds(document, layer, *layer.FindChannel(applied->channelId));
        CheckViewSizes(bounds.Width(), bounds.Height(), planes.byteDepth,
                       applied->channelId == psd::kLayerMaskChannel ? "layer mask" : "real user mask");
    }
}

}  // namespace liro::layers
