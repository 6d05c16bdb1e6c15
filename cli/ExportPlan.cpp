#include "ExportPlan.h"

#include <algorithm>

#include "SafeName.h"
#include "compose/DocumentRender.h"
#include "compose/DrawnLayers.h"
#include "layers/DecodeCost.h"

namespace liro::cli {
namespace {

bool Selected(const psd::Layer& layer, const ExportOptions& options) {
    return options.layers.empty() ||
           std::find(options.layers.begin(), options.layers.end(), layer.index) != options.layers.end();
}

// Why a layer has no file of its own before merged groups are considered, or "" when it gets one.
std::string ReasonWithoutFile(const psd::Layer& layer, const ExportOptions& options) {
    if (!Selected(layer, options)) return "not selected";
    if (options.visibleOnly && !layer.visibleInDocument) return "hidden";
    if (layer.section == psd::SectionKind::GroupEnd) return "group divider";
    if (layer.section != psd::SectionKind::Normal) return "group";
    if (layer.bounds.Empty()) return "empty";
    return "";
}

// How many groups enclose the layer.
int Depth(const psd::Document& document, const psd::Layer& layer) {
    int depth = 0;
    for (int parent = layer.parent; parent >= 0; parent = document.layers[static_cast<size_t>(parent)].parent) ++depth;
    return depth;
}

uint64_t ImageBytes(int64_t width, int64_t height) {
    return static_cast<uint64_t>(std::max<int64_t>(width, 0)) * static_cast<uint64_t>(std::max<int64_t>(height, 0)) * 4;
}

// What a render of `members` holds at its peak: every drawn layer's image at once, the largest
// one's planes while it is decoded, and the rendered image of `outputPixels`.
uint64_t RenderBytes(const psd::Document& document, const std::vector<int>& members, const layers::LayerPlanes& planes,
                     uint64_t outputPixels) {
    uint64_t images = 0, largestPlanes = 0;
    for (const int member : members) {
        const psd::Layer& layer = document.layers[static_cast<size_t>(member)];
        if (compose::IsGroup(layer) || layer.bounds.Empty()) continue;
        const uint64_t image = ImageBytes(layer.bounds.Width(), layer.bounds.Height());
        images += image;
        largestPlanes = std::max(largestPlanes, layers::BytesToDecode(layer.bounds.Width(), layer.bounds.Height(), planes) - image);
    }
    return images + largestPlanes + outputPixels * 4;
}

// The pixels of the sprite that covers the members' pixel layers, in 64 bits.
uint64_t SpritePixels(const psd::Document& document, const std::vector<int>& members) {
    bool any = false;
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    for (const int member : members) {
        const psd::Layer& layer = document.layers[static_cast<size_t>(member)];
        if (compose::IsGroup(layer) || layer.bounds.Empty()) continue;
        left = any ? std::min<int64_t>(left, layer.bounds.left) : layer.bounds.left;
        top = any ? std::min<int64_t>(top, layer.bounds.top) : layer.bounds.top;
        right = any ? std::max<int64_t>(right, layer.bounds.right) : layer.bounds.right;
        bottom = any ? std::max<int64_t>(bottom, layer.bounds.bottom) : layer.bounds.bottom;
        any = true;
    }
    return ImageBytes(right - left, bottom - top) / 4;
}

}  // namespace

ExportPlan PlanExport(const psd::Document& document, const layers::LayerPlanes& planes, const ExportOptions& options) {
    ExportPlan plan;
    const uint64_t canvasPixels = uint64_t{document.width} * document.height;
    const uint64_t canvasBytes = options.canvas ? canvasPixels * 4 : 0;

    PlannedFile& composite = plan.composite;
    composite.file = "composite.png";
    if (document.compositeStored) {
        composite.work = Work::StoredComposite;
        composite.bytesNeeded = layers::BytesToDecode(document.width, document.height, planes);
    } else {
        composite.work = Work::RenderedComposite;
        composite.members = compose::LayersDrawnByDocument(document);
        composite.bytesNeeded = RenderBytes(document, composite.members, planes, canvasPixels);
    }
    composite.bytes = composite.bytesNeeded + canvasPixels * 4;
    if (!options.composite) composite = PlannedFile{};  // --no-composite

    // --groups merged: every layer inside a merged group, dividers included, belongs to it, and
    // so do the layers clipped to it that its sprite draws.
    std::vector<int> mergedInto(document.layers.size(), -1);
    std::vector<bool> mergedGroup(document.layers.size(), false);
    if (options.mergeGroups)
        for (const psd::Layer& layer : document.layers)
            if (compose::IsGroup(layer) && Depth(document, layer) == options.groupDepth) {
                mergedGroup[static_cast<size_t>(layer.index)] = true;
                ++plan.mergedGroups;
            }
    for (const psd::Layer& layer : document.layers)
        for (int parent = layer.parent; parent >= 0; parent = document.layers[static_cast<size_t>(parent)].parent)
            if (mergedGroup[static_cast<size_t>(parent)]) mergedInto[static_cast<size_t>(layer.index)] = parent;

    const int indexDigits = LayerIndexDigits(document.layers.size());
    const compose::DocumentTree tree(document);  // one for every merged group: linear in the groups
    plan.layers.resize(document.layers.size());
    // Bottom-most first: a group's clipped layers lie above its record, so they are known as
    // members by the time they come.
    for (const psd::Layer& layer : document.layers) {
        const auto i = static_cast<size_t>(layer.index);
        PlannedFile& planned = plan.layers[i];
        planned.selected = Selected(layer, options);
        const std::string reason = ReasonWithoutFile(layer, options);
        if (mergedInto[i] >= 0 && planned.selected &&
            Selected(document.layers[static_cast<size_t>(mergedInto[i])], options)) {
            planned.reason = "merged";
            planned.mergedInto = mergedInto[i];
        } else if (mergedGroup[i] && planned.selected && reason != "hidden") {
            planned.work = Work::MergedGroup;
            planned.file = LayerFileName(layer.index, layer.name, indexDigits);
            planned.members = compose::LayersDrawnByGroup(document, layer.index, &tree);
            for (const int member : planned.members)
                if (member != layer.index) mergedInto[static_cast<size_t>(member)] = layer.index;
            const uint64_t sprite = SpritePixels(document, planned.members);
            planned.bytesNeeded = RenderBytes(document, planned.members, planes, sprite) + canvasBytes;
            planned.bytes = planned.bytesNeeded + (options.canvas ? canvasBytes : sprite * 4);
        } else if (reason.empty()) {
            planned.work = Work::Layer;
            planned.file = LayerFileName(layer.index, layer.name, indexDigits);
            planned.bytesNeeded = layers::BytesToDecode(layer.bounds.Width(), layer.bounds.Height(), planes) + canvasBytes;
            planned.bytes = planned.bytesNeeded + (options.canvas ? canvasBytes : ImageBytes(layer.bounds.Width(), layer.bounds.Height()));
        } else {
            planned.reason = reason;
        }
    }
    return plan;
}

}  // namespace liro::cli
