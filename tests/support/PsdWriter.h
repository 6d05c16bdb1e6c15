// Builds PSD and PSB files for the reader's tests: a document described field by field, written
// with every compression the format has, and a map of where each section and patchable field
// landed so a test can damage one field of an otherwise sound file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "psd/Document.h"

namespace liro::test {

// One channel of a layer. `plane` is in the file's order: big-endian samples, bitmap rows padded
// to a byte, rows one after the other; its size is the channel's rectangle (the layer's, or the
// mask's for -2 and -3).
struct PsdChannelPlan {
    int16_t id = 0;
    std::vector<uint8_t> plane;
    psd::Compression compression = psd::Compression::Raw;
    // Written as they are after the compression field instead of the encoded plane (an RLE count
    // table and rows written by hand, a damaged zlib stream).
    std::optional<std::vector<uint8_t>> encoded;
};

struct PsdMaskParameters {
    std::optional<uint8_t> userDensity;
    std::optional<double> userFeather;
    std::optional<uint8_t> vectorDensity;
    std::optional<double> vectorFeather;
};

struct PsdRealUserMask {
    psd::Bounds bounds;
    uint8_t flags = 0;
    uint8_t background = 0;
};

// The layer's mask data. With neither `real` nor `parameters` it takes 20 bytes; otherwise the
// real user mask's flags, background and rectangle follow, then the parameters. The writer sets
// flags bit 4 when parameters are given. `compact`, without `real`: the parameters right after
// the flags, padded to 20 bytes (one density fills exactly the 20-byte form).
struct PsdMaskPlan {
    psd::Bounds bounds;
    uint8_t defaultColor = 0;
    uint8_t flags = 0;
    std::optional<PsdRealUserMask> real;
    std::optional<PsdMaskParameters> parameters;
    bool compact = false;
};

// An additional layer information block written as given: signature, key, length, data (padded to
// a multiple of 4, the length counting the padding). The length takes 8 bytes in PSB for the keys
// the reader widens (psd::HasWideLength), 4 otherwise, unless `lengthBytes` says.
struct PsdInfoBlock {
    std::string key;
    std::vector<uint8_t> data;
    std::string signature = "8BIM";
    std::optional<int> lengthBytes = std::nullopt;
};

struct PsdLayerPlan {
    psd::Bounds bounds;
    std::string name;                           // the Pascal name, bytes as written (at most 255)
    std::optional<std::u16string> unicodeName;  // a `luni` block
    std::optional<uint32_t> sectionType;        // an `lsct` block: 0 normal, 1 open, 2 closed, 3 divider
    std::string blendKey = "norm";
    uint8_t opacity = 255;
    uint8_t clipping = 0;
    uint8_t flags = 0;
    std::vector<PsdChannelPlan> channels;
    std::optional<PsdMaskPlan> mask;
    std::vector<uint8_t> blendingRanges;
    std::vector<PsdInfoBlock> extraInfo;  // after `luni` and `lsct`
};

struct PsdDocumentPlan {
    int version = 1;  // 1 PSD, 2 PSB
    uint32_t width = 1, height = 1;
    uint16_t depth = 8;
    psd::ColorMode mode = psd::ColorMode::Rgb;
    uint16_t channelCount = 3;
    std::vector<uint8_t> colorModeData;
    std::vector<uint8_t> imageResources;  // the section's bytes, written as given

    std::vector<PsdLayerPlan> layers;  // bottom-most first
    bool negativeLayerCount = false;   // the composite's first extra channel is its transparency
    bool layersInDepthBlock = false;   // in an `Lr16`/`Lr32` block (by depth), the layer info empty
    std::vector<uint8_t> globalLayerMask;
    std::vector<PsdInfoBlock> globalInfo;  // after the layer info's block, if any

    // channelCount planes of width x height in the file's order, all with one compression.
    std::vector<std::vector<uint8_t>> composite;
    psd::Compression compositeCompression = psd::Compression::Raw;
    std::optional<std::vector<uint8_t>> compositeEncoded;  // written as is after the compression field
};

// Where a section starts and how the reader names the place it is reading there.
struct PsdBoundary {
    std::string place;
    uint64_t offset = 0;
};

struct PsdChannelLayout {
    int16_t id = 0;
    uint64_t idField = 0;      // in the layer record
    uint64_t lengthField = 0;  // in the layer record: u32 in PSD, u64 in PSB
    uint64_t compression = 0;  // the 2-byte compression field before the data
    uint64_t data = 0;         // the data after it (the RLE count table first, for RLE)
    uint64_t dataLength = 0;   // bytes after the compression field
};

struct PsdLayerLayout {
    uint64_t record = 0;  // the rectangle's top field
    uint64_t channelCount = 0;
    uint64_t blendSignature = 0;
    uint64_t extraLength = 0;  // the u32 length of the extra data
    uint64_t extraData = 0;
    uint64_t maskData = 0;  // its u32 length field
    uint64_t blendingRanges = 0;
    uint64_t name = 0;
    std::vector<uint64_t> infoBlocks;  // the signature of each additional information block
    uint64_t end = 0;                  // after the extra data
    std::vector<PsdChannelLayout> channels;
};

struct PsdLayout {
    uint64_t signature = 0, version = 4, channels = 12, height = 14, width = 18, depth = 22, mode = 24;
    uint64_t colorModeData = 0;        // its length field
    uint64_t imageResources = 0;       // its length field
    uint64_t layerAndMask = 0;         // its length field: u32 in PSD, u64 in PSB
    uint64_t layerInfo = 0;            // the layer info's length field
    uint64_t depthBlock = 0;           // the `Lr16`/`Lr32` block's signature; 0 without one
    uint64_t layerCount = 0;           // the i16 layer count, wherever the layers are
    uint64_t layerInfoEnd = 0;         // after the layer info's (or depth block's) padded content
    uint64_t globalLayerMask = 0;      // its length field
    std::vector<uint64_t> globalInfo;  // the signature of each block after the global mask info
    uint64_t layerAndMaskEnd = 0;
    uint64_t compositeCompression = 0;
    uint64_t compositeData = 0;  // the RLE count table first, for RLE
    uint64_t end = 0;            // the file's length
    std::vector<PsdLayerLayout> layers;
    std::vector<PsdBoundary> boundaries;  // in file order
};

std::vector<uint8_t> WritePsd(const PsdDocumentPlan& plan, PsdLayout* layout = nullptr);

// Bytes per row in the file: rows of bitmap data are padded to a byte.
uint64_t FileRowBytes(uint32_t width, uint16_t depth);

// One row in PackBits: the longest runs of equal bytes as repeats, the rest as literals.
std::vector<uint8_t> PackBitsRow(const uint8_t* row, uint64_t length);

// A zlib stream of the bytes.
std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& bytes);

// The data after a channel's compression field for `rows` rows of `rowBytes` bytes each.
// `version` sets the width of the RLE counts (2 bytes PSD, 4 PSB).
std::vector<uint8_t> EncodePlanes(const std::vector<std::vector<uint8_t>>& planes, psd::Compression compression,
                                  uint64_t rows, uint64_t rowBytes, uint16_t depth, int version);

// Overwrites `byteCount` bytes at `offset` with `value`, big-endian, as the file stores integers.
void PutBigEndian(std::vector<uint8_t>& bytes, uint64_t offset, uint64_t value, int byteCount);

}  // namespace liro::test
