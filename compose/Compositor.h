// Renders a tree of layers and groups into 8-bit RGBA, in floating point with straight
// (not premultiplied) colour, row by row on several threads.
//
// One layer over the backdrop (colour b, alpha ab) with colour s and alpha as (its transparency
// and masks times opacity times fill opacity) gives
//   ao = as + ab (1 - as),   co = (as (1 - ab) s + as ab B(b, s) + (1 - as) ab b) / ao
// with B the layer's blend mode (Blend.h). A clipped layer composites onto its base as onto an
// opaque backdrop, inside the base's shape: the result keeps the base's alpha. A pass-through
// group's children composite straight into the backdrop, its opacity and mask fading their
// effect; any other group renders its children on transparency and composites the result.
#pragma once

#include <vector>

#include "layers/LayerImage.h"
#include "RenderTree.h"

namespace liro::compose {

// The nodes, bottom-most first, over a transparent image of the region's size. `threads` >= 1.
layers::Image Composite(const std::vector<RenderNode>& nodes, const Region& region, int threads);

}  // namespace liro::compose
