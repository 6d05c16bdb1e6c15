// What the compositor draws: layers and groups, bottom-most first, each with its blend mode and
// opacities, its pixels already cut by its masks, and the run of layers clipped to it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "BlendMode.h"
#include "layers/LayerImage.h"

namespace liro::compose {

// A rectangle of output pixels in document coordinates.
struct Region {
    int32_t left = 0, top = 0, width = 0, height = 0;
};

struct RenderNode {
    int layerIndex = -1;  // the layer record it comes from, for messages and manifests
    bool group = false;
    BlendMode mode = BlendMode::Normal;
    float opacity = 1.0f;  // the record's opacity: the whole node, clipped run included
    float fill = 1.0f;     // fill opacity: the node's own pixels only

    // A layer: its pixels, transparency and masks in the alpha, top-left pixel at (left, top).
    layers::Image pixels;
    int32_t left = 0, top = 0;

    // A group: its children, and its masks as the alpha of an image of the region's size (none
    // when the group has no mask).
    std::vector<RenderNode> children;
    std::optional<layers::Image> mask;

    // Layers (or groups) clipped to this one, bottom-most first: drawn only where this node has
    // alpha, onto it, and then as one onto what lies below with this node's mode and opacity.
    std::vector<RenderNode> clipped;
};

}  // namespace liro::compose
