// Turns a channel's compressed data into a plane the library reads: width x height samples, rows
// one after the other with no padding, in machine byte order.
//   8-bit:  one byte per sample.
//   16-bit: two bytes per sample, little-endian, so the byte at offset 1 is the high byte.
//   32-bit: one native float per sample.
//   1-bit:  one bit per pixel, most significant first, rows unpadded (the file pads each row to a
//           byte, the library does not), the last byte's spare bits clear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Document.h"

namespace liro::psd {

// Runs body(begin, end) over batches of [0, count) of `batch` items, perhaps on several threads at
// once, and returns when every batch is done. RLE rows decode through it: the rows are
// independent once their byte counts are known. Without one, everything runs on the calling
// thread; with one, the planes and the errors are the same.
using ParallelLoop = std::function<void(size_t count, size_t batch, const std::function<void(size_t, size_t)>& body)>;

// One channel of a layer; a mask channel (-2, -3) has the size of its mask's bounds. Throws
// ReadError naming the layer and the channel.
std::vector<uint8_t> DecodeLayerChannel(const Document& document, const Layer& layer, const ChannelInfo& channel,
                                        const ParallelLoop* loop = nullptr);

// The merged composite, one plane per document channel. Throws ReadError.
std::vector<std::vector<uint8_t>> DecodeComposite(const Document& document);

// Only the first `planeCount` planes (fewer when the document has fewer): extra channels a caller
// ignores are checked as the whole composite is, but not decoded. Throws ReadError.
std::vector<std::vector<uint8_t>> DecodeComposite(const Document& document, size_t planeCount,
                                                  const ParallelLoop* loop = nullptr);

// A layer channel opened for its rows, for callers that decode a band of rows at a time: what
// DecodeLayerChannel checks before it decodes (the data lies in the file, the raw bytes are there,
// the RLE counts fit and are long enough) is checked once when it is opened, then any band of rows
// decodes on its own, from several threads at once. Raw and RLE rows are read where they lie. A
// ZIP channel is one stream: its readers share one inflater that goes down the plane once,
// keeping the rows it inflated last (about 2 MB) for readers of nearby bands; a reader that asks
// for rows above them starts the stream again. So bands read in about the order of their rows
// cost one pass, and memory stays at the window whatever the plane's size.
class ChannelRows {
public:
    // Throws ReadError as DecodeLayerChannel would for the checks.
    ChannelRows(const Document& document, const Layer& layer, const ChannelInfo& channel);

    // Rows [first, first + count) of the plane in the library's sample order, as DecodeLayerChannel
    // would give them for a plane of those rows alone (a 1-bit band is its own bit string), into
    // `out` (resized). Throws ReadError naming the layer, the channel and the row.
    void Read(uint32_t first, uint32_t count, std::vector<uint8_t>& out) const;

    const Bounds& Rect() const { return bounds_; }

private:
    const Document* document_;
    std::string place_;
    Compression compression_ = Compression::Raw;
    const uint8_t* data_ = nullptr;
    Bounds bounds_;
    size_t rowBytes_ = 0;               // a row in the file: bitmap rows padded to a byte
    std::vector<uint64_t> rowStarts_;   // RLE: where each row's packed bytes begin, and one past the last
    std::shared_ptr<class ZipRows> zip_;  // ZIP: the shared inflater
};

// The rectangle a layer channel's samples cover: the layer's bounds, or its mask's for channels
// -2 and -3, so that a caller can check sizes before decoding. Throws ReadError when a mask
// channel has no mask data, as decoding it would.
Bounds LayerChannelBounds(const Document& document, const Layer& layer, const ChannelInfo& channel);

}  // namespace liro::psd
