// Turns a channel's compressed data into a plane the library reads: width x height samples, rows
// one after the other with no padding, in machine byte order.
//   8-bit:  one byte per sample.
//   16-bit: two bytes per sample, little-endian, so the byte at offset 1 is the high byte.
//   32-bit: one native float per sample.
//   1-bit:  one bit per pixel, most significant first, rows unpadded (the file pads each row to a
//           byte, the library does not), the last byte's spare bits clear.
#pragma once

#include <cstdint>
#include <vector>

#include "Document.h"

namespace liro::psd {

// One channel of a layer; a mask channel (-2, -3) has the size of its mask's bounds. Throws
// ReadError naming the layer and the channel.
std::vector<uint8_t> DecodeLayerChannel(const Document& document, const Layer& layer, const ChannelInfo& channel);

// The merged composite, one plane per document channel. Throws ReadError.
std::vector<std::vector<uint8_t>> DecodeComposite(const Document& document);

}  // namespace liro::psd
