#include "Manifest.h"

#include "TerminalText.h"
#include "layers/LayerImage.h"

namespace liro::cli {

std::string KindName(psd::SectionKind kind) {
    switch (kind) {
        case psd::SectionKind::Normal: return "pixel";
        case psd::SectionKind::OpenGroup:
        case psd::SectionKind::ClosedGroup: return "group";
        case psd::SectionKind::GroupEnd: return "groupEnd";
    }
    return "pixel";
}

std::string LayerLabel(const psd::Layer& layer) {
    return "layer " + std::to_string(layer.index) + " " + Quoted(layer.name);
}

Json DescribeBounds(const psd::Bounds& bounds) {
    return Json{{"left", bounds.left}, {"top", bounds.top}, {"width", bounds.Width()}, {"height", bounds.Height()}};
}

Json DescribeMask(const psd::Layer& layer, const psd::Mask& mask, int16_t channelId) {
    Json description{{"channel", channelId},
                     {"bounds", DescribeBounds(mask.bounds)},
                     {"defaultColor", mask.defaultColor},
                     {"disabled", mask.disabled},
                     {"invert", mask.invertWhenBlending},
                     {"positionRelativeToLayer", mask.positionRelativeToLayer}};
    if (mask.density) description["density"] = *mask.density;
    if (mask.feather) description["feather"] = *mask.feather;
    description["applied"] = layers::MaskApplies(layer, mask, channelId);
    return description;
}

Json DescribeEffects(const psd::Layer& layer) {
    return Json{{"present", layer.hasEffects}, {"enabled", layer.hasEffects && layer.effectsEnabled}};
}

Json DescribeLayer(const psd::Layer& layer) {
    auto indexOrNull = [](int index) { return index < 0 ? Json(nullptr) : Json(index); };
    Json channels = Json::array();
    for (const psd::ChannelInfo& channel : layer.channels) channels.push_back(channel.id);
    Json masks = Json::array();
    if (layer.layerMask) masks.push_back(DescribeMask(layer, *layer.layerMask, psd::kLayerMaskChannel));
    if (layer.userMask) masks.push_back(DescribeMask(layer, *layer.userMask, psd::kUserMaskChannel));
    return Json{{"index", layer.index},
                {"name", layer.name},
                {"kind", KindName(layer.section)},
                {"group", layer.group},
                {"parent", indexOrNull(layer.parent)},
                {"visible", layer.visible},
                {"visibleInDocument", layer.visibleInDocument},
                {"opacity", layer.opacity},
                {"fillOpacity", layer.fillOpacity},
                {"blendMode", layer.blendMode},
                {"clipping", layer.clipping != 0},
                {"clippingBase", indexOrNull(layer.clippingBase)},
                {"effects", DescribeEffects(layer)},
                {"bounds", DescribeBounds(layer.bounds)},
                {"channels", std::move(channels)},
                {"masks", std::move(masks)},
                {"warnings", layer.warnings}};
}

Json DescribeDocument(const psd::Document& document) {
    return Json{{"file", document.name},
                {"format", document.version == 2 ? "PSB" : "PSD"},
                {"width", document.width},
                {"height", document.height},
                {"colorMode", psd::ColorModeName(document.mode)},
                {"depth", document.depth},
                {"channels", document.channelCount},
                {"warnings", document.warnings}};
}

}  // namespace liro::cli
