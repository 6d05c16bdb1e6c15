#include "DrawnLayers.h"

#include <algorithm>

#include "DocumentRender.h"

namespace liro::compose {
namespace {

// The layers each group record holds, bottom-most first; the top level at index 0, group g at g + 1.
std::vector<std::vector<int>> ChildLists(const psd::Document& document) {
    std::vector<std::vector<int>> children(document.layers.size() + 1);
    for (const psd::Layer& layer : document.layers)
        if (layer.section != psd::SectionKind::GroupEnd) children[static_cast<size_t>(layer.parent + 1)].push_back(layer.index);
    return children;
}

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
    AddDrawn(document, ChildLists(document), -1, drawn);
    std::sort(drawn.begin(), drawn.end());
    return drawn;
}

std::vector<int> LayersDrawnByGroup(const psd::Document& document, int groupIndex) {
    const std::vector<std::vector<int>> children = ChildLists(document);
    const psd::Layer& group = document.layers.at(static_cast<size_t>(groupIndex));
    std::vector<int> drawn{groupIndex};
    AddDrawn(document, children, groupIndex, drawn);
    // The layers clipped to the group: the run above it among its siblings.
    const std::vector<int>& siblings = children[static_cast<size_t>(group.parent + 1)];
    for (auto sibling = std::find(siblings.begin(), siblings.end(), groupIndex) + 1; sibling < siblings.end(); ++sibling) {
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
