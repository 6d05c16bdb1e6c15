// The descriptions of a document and its layers that the manifest (manifest.json) is built from.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "psd/Document.h"

namespace liro::cli {

using Json = nlohmann::ordered_json;

// "pixel", "group" (open or closed) or "groupEnd" (the divider below a group's layers).
std::string KindName(psd::SectionKind kind);

// `layer 3 "Sky"`: how messages name a layer, the name quoted and escaped (Quoted).
std::string LayerLabel(const psd::Layer& layer);

// {"left", "top", "width", "height"}
Json DescribeBounds(const psd::Bounds& bounds);

// channel, bounds, defaultColor, disabled, invert, positionRelativeToLayer, density and feather
// when present, applied (whether the mask goes to a mask slot).
Json DescribeMask(const psd::Layer& layer, const psd::Mask& mask, int16_t channelId);

// {"present", "enabled"}: whether the layer has layer effects and whether they are switched on.
Json DescribeEffects(const psd::Layer& layer);

// index, name, kind, group, parent, visible, visibleInDocument, opacity, fillOpacity, blendMode,
// clipping, clippingBase, effects, bounds, channels, masks, warnings: what the file says. The
// exporter adds file, reason and error.
Json DescribeLayer(const psd::Layer& layer);

// file, format, width, height, colorMode, depth, channels, warnings.
Json DescribeDocument(const psd::Document& document);

}  // namespace liro::cli
