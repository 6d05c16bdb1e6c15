// What is checked of a layer before any of it is decoded or allocated, so that a layer whose file
// data cannot fill it fails at once, whatever size it claims: whole or a band at a time alike.
#pragma once

#include <cstdint>
#include <string>

#include "DecodeType.h"
#include "psd/Document.h"

namespace liro::layers {

// The library's views hold a `width` x `height` image (`what` names it in the message) and the
// mask the layer is shown with; with `colour`, the layer has every colour channel the decoder
// reads. Throws std::length_error or psd::ReadError.
void CheckLayerBeforeDecoding(const psd::Document& document, const psd::Layer& layer, const LayerPlanes& planes,
                              int64_t width, int64_t height, const std::string& what, bool colour);

}  // namespace liro::layers
