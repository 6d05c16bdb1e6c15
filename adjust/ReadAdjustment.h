// An adjustment layer's settings read from its block and turned into the adjustment the renderer
// applies to the backdrop. A block that is damaged, of a version not known, or of a kind that
// cannot be applied gives no adjustment and a warning naming the layer, the key and the reason:
// the rest of the document still renders.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "compose/Adjustment.h"
#include "psd/Document.h"

namespace liro::adjust {

struct AdjustmentLayer {
    std::string key;                                      // the block it was read from, such as "curv"
    std::shared_ptr<const compose::Adjustment> adjustment;  // null: not applied, see `warning`
    // "" or what the render does not draw as the editor does: why it is not applied ("layer 3
    // \"Curves 1\": adjustment layer ('curv'): curves version 7; not applied"), or that a CMYK or
    // Lab document's adjustment works on its colours converted to RGB.
    std::string warning;
};

// Whether the key names an adjustment layer's block.
bool IsAdjustmentKey(std::string_view key);

// The layer's adjustment, or nothing when it is not an adjustment layer. Brightness/contrast's
// descriptor (`CgEd`) wins over its binary block (`brit`) when both are present.
std::optional<AdjustmentLayer> ReadAdjustment(const psd::Document& document, const psd::Layer& layer);

}  // namespace liro::adjust
