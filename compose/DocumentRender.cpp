#include "DocumentRender.h"

#include <algorithm>
#include <charconv>
#include <functional>

#include "BlendMode.h"
#include "Compositor.h"
#include "draw/LayerDrawing.h"
#include "psd/Failure.h"
#include "host/LiroError.h"
#include "layers/DecodeCost.h"

namespace liro::compose {
namespace {

// Additional-information keys of adjustment layers: their effect on the layers below is not
// drawn (their stored pixels, usually none, are).
constexpr std::string_view kAdjustmentKeys[] = {"brit", "levl", "curv", "expA", "vibA", "hue ", "hue2", "blnc",
                                                "blwh", "phfl", "mixr", "clrL", "nvrt", "post", "thrs", "grdm",
                                                "selc", "CgEd"};

std::string Label(const psd::Layer& layer) { return psd::LayerPlace(layer.index, &layer.name); }

std::string Quoted(std::string_view key) {
    std::string quoted(1, '\'');
    quoted.append(key).push_back('\'');
    return quoted;
}

// The layers each group record holds, bottom-most first; the top level at index 0, group g at g + 1.
std::vector<std::vector<int>> ChildLists(const psd::Document& document) {
    std::vector<std::vector<int>> children(document.layers.size() + 1);
    for (const psd::Layer& layer : document.layers)
        if (layer.section != psd::SectionKind::GroupEnd) children[static_cast<size_t>(layer.parent + 1)].push_back(layer.index);
    return children;
}

class TreeBuilder {
public:
    TreeBuilder(const psd::Document& document, const layers::LayerPlanes& planes, const host::LayerDecoder& decoder,
                RenderResult& result)
        : document_(document), planes_(planes), decoder_(decoder), result_(result), children_(ChildLists(document)),
          drawer_(document, planes, decoder) {}

    const std::vector<int>& ChildrenOf(int parent) const { return children_[static_cast<size_t>(parent + 1)]; }

    // The visible nodes of a list of sibling records, bottom-most first, clipped runs on their bases.
    std::vector<RenderNode> Build(const std::vector<int>& siblings) {
        std::vector<RenderNode> nodes;
        std::optional<size_t> base;  // the node the next clipped layer clips to; none after a hidden base
        for (const int index : siblings) {
            const psd::Layer& layer = document_.layers[static_cast<size_t>(index)];
            if (layer.clipping != 0 && layer.clippingBase >= 0) {
                if (!layer.visible || !base) continue;  // a hidden base hides its run
                nodes[*base].clipped.push_back(Node(layer));
                continue;
            }
            if (layer.clipping != 0)
                result_.warnings.push_back(Label(layer) + ": clipped, but no layer below it to clip to; drawn unclipped");
            if (!layer.visible) {
                base.reset();
                continue;
            }
            nodes.push_back(Node(layer));
            base = nodes.size() - 1;
        }
        return nodes;
    }

    RenderNode Node(const psd::Layer& layer) {
        RenderNode node;
        node.layerIndex = layer.index;
        node.opacity = static_cast<float>(layer.opacity) / 255.0f;
        node.fill = static_cast<float>(layer.fillOpacity) / 255.0f;
        node.group = IsGroup(layer);
        node.mode = ModeOf(layer);
        Note(layer);
        result_.layers.push_back(layer.index);
        if (node.group) {
            node.children = Build(ChildrenOf(layer.index));
            ArtboardBackground(layer, node);
            if (layers::MaskApplies(layer, layer.layerMask, psd::kLayerMaskChannel) ||
                layers::MaskApplies(layer, layer.userMask, psd::kUserMaskChannel) || drawer_.HasVectorMaskToApply(layer))
                masked_.push_back(layer.index);
            return node;
        }
        // Fill layers without stored pixels, vector masks and feathered masks: drawn by draw/.
        try {
            if (std::optional<draw::DrawnLayer> drawn = drawer_.Draw(layer, result_.warnings)) {
                node.content = std::move(drawn->content);
                node.place = drawn->place;
                return node;
            }
        } catch (...) {
            result_.errors.push_back(layers::CaughtFailure(
                Label(layer), layer.index, layers::BytesToDecode(layer.bounds.Width(), layer.bounds.Height(), planes_)));
            return node;
        }
        if (layer.bounds.Empty()) return node;
        try {
            node.SetPixels(layers::DecodeLayerImage(document_, layer, planes_, decoder_), layer.bounds.left,
                           layer.bounds.top);
        } catch (...) {
            result_.errors.push_back(layers::CaughtFailure(
                Label(layer), layer.index, layers::BytesToDecode(layer.bounds.Width(), layer.bounds.Height(), planes_)));
        }
        return node;
    }

    // Decodes the masks of the groups that have one over the region, once it is known.
    void DecodeGroupMasks(std::vector<RenderNode>& nodes, const Region& region) {
        if (masked_.empty()) return;
        const psd::Bounds area{region.top, region.left, region.top + region.height, region.left + region.width};
        std::function<void(std::vector<RenderNode>&)> visit = [&](std::vector<RenderNode>& list) {
            for (RenderNode& node : list) {
                if (node.group && std::find(masked_.begin(), masked_.end(), node.layerIndex) != masked_.end()) {
                    const psd::Layer& layer = document_.layers[static_cast<size_t>(node.layerIndex)];
                    try {
                        node.maskPlace = Placement{region.left, region.top, region.width, region.height};
                        node.mask = drawer_.GroupMask(layer, node.maskPlace, result_.warnings);
                    } catch (...) {
                        result_.errors.push_back(
                            layers::CaughtFailure(Label(layer) + ": mask", layer.index, uint64_t{4} * area.Width() * area.Height()));
                    }
                }
                visit(node.children);
                visit(node.clipped);
            }
        };
        visit(nodes);
    }

private:
    // An artboard's background, drawn first among its contents.
    void ArtboardBackground(const psd::Layer& layer, RenderNode& group) {
        std::optional<draw::DrawnLayer> background;
        try {
            background = drawer_.ArtboardBackground(layer, result_.warnings);
        } catch (...) {
            result_.errors.push_back(layers::CaughtFailure(Label(layer) + ": artboard background", layer.index, 0));
        }
        if (!background || !background->content) return;
        RenderNode node;
        node.layerIndex = layer.index;
        node.content = std::move(background->content);
        node.place = background->place;
        group.children.insert(group.children.begin(), std::move(node));
    }

    BlendMode ModeOf(const psd::Layer& layer) {
        const std::string& key = IsGroup(layer) && !layer.sectionBlendMode.empty() ? layer.sectionBlendMode : layer.blendMode;
        const std::optional<BlendMode> mode = BlendModeFromKey(key);
        if (!mode) {
            result_.warnings.push_back(Label(layer) + ": blend mode " + Quoted(key) + " is not one the format names; drawn as normal");
            return BlendMode::Normal;
        }
        if (*mode == BlendMode::PassThrough && !IsGroup(layer)) return BlendMode::Normal;
        return *mode;
    }

    // Warnings for what the editor draws that the render does not.
    void Note(const psd::Layer& layer) {
        if (layer.effectsEnabled) result_.warnings.push_back(Label(layer) + ": layer effects not drawn");
        for (const std::string& key : layer.informationKeys)
            if (std::find(std::begin(kAdjustmentKeys), std::end(kAdjustmentKeys), key) != std::end(kAdjustmentKeys)) {
                result_.warnings.push_back(Label(layer) + ": adjustment layer (" + Quoted(key) + ") not applied");
                break;
            }
        if (layer.hasSmartFilters) result_.warnings.push_back(Label(layer) + ": smart filters not applied; the stored pixels are drawn");
        const struct {
            const std::optional<psd::Mask>& mask;
            int16_t channel;
        } masks[] = {{layer.layerMask, psd::kLayerMaskChannel}, {layer.userMask, psd::kUserMaskChannel}};
        for (const auto& [mask, channel] : masks)
            if (mask && !mask->disabled && layer.FindChannel(channel) == nullptr)
                result_.warnings.push_back(Label(layer) + ": mask with no channel " + std::to_string(channel) +
                                           "; not applied");
    }

    const psd::Document& document_;
    const layers::LayerPlanes& planes_;
    const host::LayerDecoder& decoder_;
    RenderResult& result_;
    std::vector<std::vector<int>> children_;
    std::vector<int> masked_;  // groups whose masks wait for the region
    draw::LayerDrawer drawer_;
};

// The columns and rows the nodes' pixels cover, in document pixels.
void ContentBounds(const std::vector<RenderNode>& nodes, int64_t bounds[4], bool& any) {
    for (const RenderNode& node : nodes) {
        if (node.group) {
            ContentBounds(node.children, bounds, any);
        } else if (node.content && !node.place.Empty()) {
            const int64_t box[4] = {node.place.left, node.place.top, node.place.left + node.place.width,
                                    node.place.top + node.place.height};
            for (int side = 0; side < 4; ++side)
                bounds[side] = !any ? box[side] : side < 2 ? std::min(bounds[side], box[side]) : std::max(bounds[side], box[side]);
            any = true;
        }
    }
}

// The group structure read as the reader reads it, with what it had to assume: a divider with no
// group open above it is taken as top level, a group whose divider never comes holds every layer
// below it.
void StartResult(const psd::Document& document, RenderResult& result) {
    std::vector<int> groups;  // the open groups' records, innermost last
    for (auto layer = document.layers.rbegin(); layer != document.layers.rend(); ++layer) {
        if (IsGroup(*layer)) {
            groups.push_back(layer->index);
        } else if (layer->section == psd::SectionKind::GroupEnd) {
            if (groups.empty()) {
                result.warnings.push_back(Label(*layer) + ": group divider with no group open above it; taken as top level");
                continue;
            }
            groups.pop_back();
        }
    }
    for (const int group : groups)
        result.warnings.push_back(Label(document.layers[static_cast<size_t>(group)]) +
                                  ": group with no divider below it; it holds every layer under it");
}

}  // namespace

bool IsGroup(const psd::Layer& layer) {
    return layer.section == psd::SectionKind::OpenGroup || layer.section == psd::SectionKind::ClosedGroup;
}

RenderResult RenderDocument(const psd::Document& document, const layers::LayerPlanes& planes,
                            const host::LayerDecoder& decoder, int /*threads: the decoder's job system*/) {
    RenderResult result;
    StartResult(document, result);
    TreeBuilder builder(document, planes, decoder, result);
    std::vector<RenderNode> nodes = builder.Build(builder.ChildrenOf(-1));
    result.region = Region{0, 0, static_cast<int32_t>(document.width), static_cast<int32_t>(document.height)};
    builder.DecodeGroupMasks(nodes, result.region);
    result.image = Composite(nodes, result.region, decoder.Jobs());
    std::sort(result.layers.begin(), result.layers.end());
    return result;
}

RenderResult RenderGroup(const psd::Document& document, int groupIndex, const layers::LayerPlanes& planes,
                         const host::LayerDecoder& decoder, int /*threads: the decoder's job system*/) {
    RenderResult result;
    StartResult(document, result);
    TreeBuilder builder(document, planes, decoder, result);
    const psd::Layer& group = document.layers.at(static_cast<size_t>(groupIndex));
    RenderNode node = builder.Node(group);
    node.mode = BlendMode::Normal;
    // The layers clipped to the group: the run above it among its siblings.
    const std::vector<int>& siblings = builder.ChildrenOf(group.parent);
    for (auto sibling = std::find(siblings.begin(), siblings.end(), groupIndex) + 1; sibling != siblings.end(); ++sibling) {
        const psd::Layer& layer = document.layers[static_cast<size_t>(*sibling)];
        if (layer.clippingBase != groupIndex) break;
        if (layer.visible) node.clipped.push_back(builder.Node(layer));
    }
    std::vector<RenderNode> nodes;
    nodes.push_back(std::move(node));

    int64_t bounds[4] = {0, 0, 0, 0};
    bool any = false;
    ContentBounds(nodes, bounds, any);
    result.region = Region{static_cast<int32_t>(bounds[0]), static_cast<int32_t>(bounds[1]),
                           static_cast<int32_t>(bounds[2] - bounds[0]), static_cast<int32_t>(bounds[3] - bounds[1])};
    builder.DecodeGroupMasks(nodes, result.region);
    result.image = Composite(nodes, result.region, decoder.Jobs());
    std::sort(result.layers.begin(), result.layers.end());
    return result;
}

std::vector<int> FindGroups(const psd::Document& document, std::string_view path) {
    int index = -1;
    const auto [end, error] = std::from_chars(path.data(), path.data() + path.size(), index);
    if (error == std::errc() && end == path.data() + path.size()) {
        if (index >= 0 && static_cast<size_t>(index) < document.layers.size() &&
            IsGroup(document.layers[static_cast<size_t>(index)]))
            return {index};
        return {};
    }
    std::vector<int> found;
    for (auto layer = document.layers.rbegin(); layer != document.layers.rend(); ++layer) {
        if (!IsGroup(*layer)) continue;
        const std::string full = layer->group.empty() ? layer->name : layer->group + "/" + layer->name;
        if (full == path) found.push_back(layer->index);
    }
    return found;
}

}  // namespace liro::compose
