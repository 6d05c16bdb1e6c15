#include "Info.h"

#include <cstdio>
#include <string>

#include "layers/LayerImage.h"
#include "Manifest.h"
#include "TerminalText.h"
#include "layers/DecodeType.h"

namespace liro::cli {
namespace {

std::string BoundsText(const psd::Bounds& bounds) {
    return "left " + std::to_string(bounds.left) + ", top " + std::to_string(bounds.top) + ", " +
           std::to_string(bounds.Width()) + " x " + std::to_string(bounds.Height());
}

std::string YesNo(bool value) { return value ? "yes" : "no"; }

void PrintMask(const psd::Layer& layer, const psd::Mask& mask, int16_t channelId, std::ostream& out) {
    out << "  mask " << channelId << (channelId == psd::kLayerMaskChannel ? " (layer mask)" : " (user mask)")
        << ": " << BoundsText(mask.bounds) << ", default " << static_cast<int>(mask.defaultColor)
        << ", disabled " << YesNo(mask.disabled) << ", invert " << YesNo(mask.invertWhenBlending)
        << ", relative to layer " << YesNo(mask.positionRelativeToLayer);
    if (mask.density) out << ", density " << static_cast<int>(*mask.density);
    if (mask.feather) out << ", feather " << *mask.feather;
    if (!layer.FindChannel(channelId)) out << ", no channel data";
    if (layers::MaskApplies(layer, channelId == psd::kLayerMaskChannel ? layer.layerMask : layer.userMask, channelId))
        out << ", applied";
    out << "\n";
}

void PrintLayer(const psd::Layer& layer, std::ostream& out) {
    out << LayerLabel(layer) << ": " << KindName(layer.section);
    if (layer.section == psd::SectionKind::OpenGroup) out << " (open)";
    if (layer.section == psd::SectionKind::ClosedGroup) out << " (closed)";
    out << ", " << (layer.visible ? "visible" : "hidden");
    if (layer.visible && !layer.visibleInDocument) out << " (in a hidden group)";
    out << ", opacity " << static_cast<int>(layer.opacity) << ", blend " << EscapeForTerminal(layer.blendMode) << ", "
        << (layer.clipping != 0 ? "clipped" : "base");
    if (layer.clippingBase >= 0) out << " (to layer " << layer.clippingBase << ")";
    out << "\n";
    out << "  group: " << (layer.group.empty() ? "(top level)" : Quoted(layer.group));
    if (layer.parent >= 0) out << " (layer " << layer.parent << ")";
    out << "\n";
    out << "  fill opacity " << static_cast<int>(layer.fillOpacity) << ", effects "
        << (layer.hasEffects ? (layer.effectsEnabled ? "on" : "off") : "none") << "\n";
    out << "  bounds: " << BoundsText(layer.bounds) << (layer.bounds.Empty() ? " (empty)" : "") << "\n";
    out << "  channels:";
    if (layer.channels.empty()) out << " none";
    for (size_t n = 0; n < layer.channels.size(); ++n) {
        const psd::ChannelInfo& channel = layer.channels[n];
        out << (n == 0 ? " " : ", ") << channel.id << " (" << psd::CompressionName(channel.compression) << ", "
            << channel.dataLength << " bytes)";
    }
    out << "\n";
    if (layer.layerMask) PrintMask(layer, *layer.layerMask, psd::kLayerMaskChannel, out);
    if (layer.userMask) PrintMask(layer, *layer.userMask, psd::kUserMaskChannel, out);
    for (const std::string& warning : layer.warnings) out << "  warning: " << EscapeForTerminal(warning) << "\n";
}

}  // namespace

void PrintInfo(const psd::Document& document, std::ostream& out) {
    out << EscapeForTerminal(document.name) << ": " << (document.version == 2 ? "PSB" : "PSD") << ", " << document.width << " x "
        << document.height << ", " << psd::ColorModeName(document.mode) << ", " << document.depth
        << (document.depth == 1 ? " bit" : " bits") << ", " << document.channelCount
        << (document.channelCount == 1 ? " channel" : " channels") << ", " << document.layers.size()
        << (document.layers.size() == 1 ? " layer" : " layers") << "\n";
    out << "composite: " << psd::CompressionName(document.compositeCompression) << ", "
        << (document.compositeHasTransparency ? "with" : "no") << " transparency";
    if (!document.compositeStored) out << ", a placeholder (the file holds no real merged image)";
    out << "\n";
    for (const std::string& warning : document.warnings) out << "warning: " << EscapeForTerminal(warning) << "\n";
    if (const auto planes = layers::FindDecodeType(document.mode, document.depth))
        out << "decoded as " << layers::DecodeTypeName(planes->decodeType) << ", " << planes->byteDepth
            << (planes->byteDepth == 1 ? " byte" : " bytes") << " per sample\n";
    else
        out << "not decodable: the library has no decoder for this colour mode and depth\n";
    for (const psd::Layer& layer : document.layers) PrintLayer(layer, out);
}

void PrintInfoBrief(const psd::Document& document, std::ostream& out) {
    const std::string file = EscapeForTerminal(document.name);
    out << file << " " << (document.version == 2 ? "PSB" : "PSD") << " " << document.width << "x" << document.height << " "
        << psd::ColorModeName(document.mode) << " " << document.depth << "-bit " << document.channelCount
        << (document.channelCount == 1 ? " channel " : " channels ") << document.layers.size()
        << (document.layers.size() == 1 ? " layer" : " layers") << "\n";
    for (const psd::Layer& layer : document.layers) {
        const psd::Bounds& bounds = layer.bounds;
        out << file << "[" << layer.index << "] " << KindName(layer.section) << " "
            << (bounds.Empty() ? 0 : bounds.Width()) << "x" << (bounds.Empty() ? 0 : bounds.Height())
            << (bounds.left < 0 ? "" : "+") << bounds.left << (bounds.top < 0 ? "" : "+") << bounds.top << " "
            << (layer.visibleInDocument ? "visible" : "hidden") << " opacity " << static_cast<int>(layer.opacity) << " "
            << EscapeForTerminal(layer.blendMode) << " "
            << Quoted(layer.group.empty() ? layer.name : layer.group + "/" + layer.name) << "\n";
    }
}

Json DescribeInfo(const psd::Document& document) {
    Json description = DescribeDocument(document);
    const auto planes = layers::FindDecodeType(document.mode, document.depth);
    description["decodeType"] = planes ? Json(layers::DecodeTypeName(planes->decodeType)) : Json(nullptr);
    description["composite"] = Json{{"compression", psd::CompressionName(document.compositeCompression)},
                                    {"stored", document.compositeStored},
                                    {"transparency", document.compositeHasTransparency}};
    Json layerDescriptions = Json::array();
    for (const psd::Layer& layer : document.layers) layerDescriptions.push_back(DescribeLayer(layer));
    description["layers"] = std::move(layerDescriptions);
    return description;
}

void PrintInfoJson(const psd::Document& document, std::ostream& out) {
    out << DescribeInfo(document).dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

}  // namespace liro::cli
