// The layer information: the layer count, the layer records and the channel data that follows
// them. The layer and mask section holds it directly; 16- and 32-bit documents keep it in an
// `Lr16` or `Lr32` block instead.
#pragma once

#include "ByteReader.h"
#include "Document.h"

namespace liro::psd {

// Reads the layer count, the records and the channels' places from `info`, which starts at the
// layer count and ends where the layer information ends. Sets the layers' group paths.
void ReadLayerInfo(ByteReader& info, Document& document);

// Fills Layer::group, parent, visibleInDocument and clippingBase from the order of group records
// and dividers (Groups.cpp). `info` names the file in a failure.
void AssignGroupPaths(std::vector<Layer>& layers, const ByteReader& info);

}  // namespace liro::psd
