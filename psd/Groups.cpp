// The group tree from the order of the records. The file lists layers bottom-most first, so
// reading from the top down a group's own record (open or closed) comes first, then its layers,
// then its divider. A divider without an open group is taken as top level. From the tree: each
// layer's parent, path, visibility in the document and clipping base.
//
// Every layer holds its whole path, so deep nesting of long names multiplies; the paths may take
// no more than the file's size justifies.
#include <string>
#include <vector>

#include "Failure.h"
#include "LayerRecords.h"
#include "SizeArithmetic.h"

namespace liro::psd {
namespace {

constexpr uint64_t kPathBytesPerFileByte = 16;
constexpr uint64_t kPathBytesAlways = 1 << 20;

std::string Join(const std::vector<Layer>& layers, const std::vector<int>& groups) {
    std::string path;
    for (int group : groups) {
        if (!path.empty()) path += '/';
        path += layers[group].name;
    }
    return path;
}

// The base of a clipped layer is the nearest layer below it among its siblings that is not itself
// clipped; the siblings of a layer at the bottom of its group are outside it, so such a layer has
// none. Dividers close groups and are never a base.
void AssignClippingBases(std::vector<Layer>& layers) {
    // Below each group's record lie its contents, then its divider: the sibling below a group is
    // the record below its divider.
    std::vector<int> dividerOf(layers.size(), -1);
    std::vector<int> open;
    for (int index = static_cast<int>(layers.size()) - 1; index >= 0; --index) {
        const SectionKind section = layers[index].section;
        if (section == SectionKind::OpenGroup || section == SectionKind::ClosedGroup) open.push_back(index);
        if (section == SectionKind::GroupEnd && !open.empty()) {
            dividerOf[open.back()] = index;
            open.pop_back();
        }
    }
    for (Layer& layer : layers) {
        if (layer.clipping == 0 || layer.section == SectionKind::GroupEnd) continue;
        // A clipped group's siblings lie below its divider.
        int below = (dividerOf[layer.index] >= 0 ? dividerOf[layer.index] : layer.index) - 1;
        // The layers come bottom-most first, so a clipped sibling below already has its base,
        // which is this one's too: a clipping chain takes one step per layer, not one per layer
        // below it.
        if (below < 0) continue;
        const Layer& candidate = layers[below];
        if (candidate.parent != layer.parent || candidate.section == SectionKind::GroupEnd) continue;
        layer.clippingBase = candidate.clipping == 0 ? below : candidate.clippingBase;
    }
}

}  // namespace

void AssignGroupPaths(std::vector<Layer>& layers, const ByteReader& info) {
    const uint64_t budget =
        MultiplySizes(info.FileSize(), kPathBytesPerFileByte).value_or(UINT64_MAX - kPathBytesAlways) + kPathBytesAlways;
    uint64_t pathBytes = 0;
    uint64_t openBytes = 0;  // the length of the joined path of `open`
    std::vector<int> open;   // the enclosing groups' records, outermost first
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        uint64_t ownPathBytes = openBytes;
        if (layer->section == SectionKind::GroupEnd && !open.empty())
            ownPathBytes -= layers[open.back()].name.size() + (open.size() > 1 ? 1 : 0);
        pathBytes += ownPathBytes;
        if (pathBytes > budget)
            Fail(ReadErrorKind::OutOfLimits, info.File(), LayerPlace(layer->index, &layer->name),
                 "group paths take more than " + ByteCount(budget) + ", more than a file of " +
                     ByteCount(info.FileSize()) + " can justify");
        if (layer->section == SectionKind::GroupEnd && !open.empty()) {
            openBytes = ownPathBytes;
            open.pop_back();  // the divider sits beside its group's own record
        }
        layer->group = Join(layers, open);
        layer->parent = open.empty() ? -1 : open.back();
        // Parents come before their contents in this walk, so theirs is already known.
        layer->visibleInDocument = layer->visible && (layer->parent < 0 || layers[layer->parent].visibleInDocument);
        if (layer->section == SectionKind::OpenGroup || layer->section == SectionKind::ClosedGroup) {
            openBytes += layer->name.size() + (open.empty() ? 0 : 1);
            open.push_back(layer->index);
        }
    }
    AssignClippingBases(layers);
}

}  // namespace liro::psd
