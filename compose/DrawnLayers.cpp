#include "DrawnLayers.h"

#include <algorithm>
#include <optional>

#include "DocumentRender.h"

namespace liro::compose {
namespace {

// Adds what the siblings under `parent` draw, groups' contents included, walking the tree with a
// stack of its own: a file's nesting never deepens the call stack.
void AddDrawn(const psd::Document& document, const std::vector<std::vector<int>>& children, int parent,
              std::vector<int>& drawn) {
    struct Level {
        const std::vector<int>* siblings;
        size_t next = 0;
        bool base = false;  // the last unclipped sibling is drawn, so clipped layers above it are too
    };
    std::vector<Level> levels{{&children[static_cast<size_t>(parent + 1)]}};
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.siblings->size()) {
            levels.pop_back();
            continue;
        }
        const psd::Layer& layer = document.layers[static_cast<size_t>((*level.siblings)[level.next++])];
        if (layer.clipping != 0 && layer.clippingBase >= 0) {
            if (!layer.visible || !level.base) continue;  // a hidden base hides its run
        } else {
            level.base = layer.visible;
            if (!layer.visible) continue;
        }
        drawn.push_back(layer.index);
        if (IsGroup(layer)) levels.push_back({&children[static_cast<size_t>(layer.index + 1)]});
    }
}

}  // namespace

std::vector<int> LayersDrawnByDocument(const psd::Document& document) {
    std::vector<int> drawn;
    AddDrawn(document, DocumentTree(document).children, -1, drawn);
    std::sort(drawn.begin(), drawn.end());
    return drawn;
}

std::vector<int> LayersDrawnByGroup(const psd::Document& document, int groupIndex, const DocumentTree* sharedTree) {
    std::optional<DocumentTree> ownTree;
    const DocumentTree& tree = sharedTree != nullptr ? *sharedTree : ownTree.emplace(document);
    const std::vector<std::vector<int>>& children = tree.children;
    const psd::Layer& group = document.layers.at(static_cast<size_t>(groupIndex));
    std::vector<int> drawn{groupIndex};
    AddDrawn(document, children, groupIndex, drawn);
    // The layers clipped to the group: the run above it among its siblings.
    const std::vector<int>& siblings = children[static_cast<size_t>(group.parent + 1)];
    const auto at = static_cast<std::ptrdiff_t>(tree.position[static_cast<size_t>(groupIndex)]);
    for (auto sibling = siblings.begin() + at + 1; sibling < siblings.end(); ++sibling) {
        const psd::Layer& layer = document.layers[static_cast<size_t>(*sibling)];
        if (layer.clippingBase != groupIndex) break;
        if (!layer.visible) continue;
        drawn.push_back(layer.index);
        if (IsGroup(layer)) AddDrawn(document, children, layer.index, drawn);
    }
    std::sort(drawn.begin(), drawn.end());
    return drawn;
}

}  // namespace liro::compose
