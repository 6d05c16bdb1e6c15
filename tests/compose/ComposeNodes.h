// Small render trees built by hand for the compositor's tests: one-colour layers, images placed
// in the document, groups.
#pragma once

#include <utility>
#include <vector>

#include "compose/RenderTree.h"

namespace liro::compose::test {

inline RenderNode ImageLayer(std::vector<Color32> pixels, int32_t width, int64_t left = 0, int64_t top = 0,
                             BlendMode mode = BlendMode::Normal, float opacity = 1.0f) {
    RenderNode node;
    node.mode = mode;
    node.opacity = opacity;
    const int32_t height = static_cast<int32_t>(pixels.size()) / width;
    node.SetPixels(layers::Image{width, height, std::move(pixels)}, left, top);
    return node;
}

inline RenderNode GroupOf(std::vector<RenderNode> children, BlendMode mode, float opacity = 1.0f) {
    RenderNode node;
    node.group = true;
    node.mode = mode;
    node.opacity = opacity;
    node.children = std::move(children);
    return node;
}

}  // namespace liro::compose::test
