/*
 * Turns a document plan into the bytes of a PSD or, for version 2, PSB file, and records where
 * each part landed. WritePsd appends the sections in file order to one ByteWriter, and the section
 * writers note offsets in a PsdLayout as they go, so these are offsets in the finished file. Pixel
 * data goes through EncodePlanes, for single layer channels as well as for the composite. Layer
 * channels are encoded before any layer record is written, because the records store the encoded
 * sizes. Data a plan supplies already encoded is copied as it stands.
 */
#include "PsdWriter.h"

#include "psd/AdditionalInformation.h"

#include <libdeflate.h>

#include <bit>
#include <cstring>
#include <stdexcept>

namespace liro::test {

namespace {

using psd::Compression;

// Appends big-endian integers; a length field is reserved first and filled in once its content
// is written.
class ByteWriter {
public:
    uint64_t Position() const { return bytes_.size(); }
    std::vector<uint8_t>& Bytes() { return bytes_; }

    void Integer(uint64_t value, int byteCount) {
        for (int shift = (byteCount - 1) * 8; shift >= 0; shift -= 8)
            bytes_.push_back(static_cast<uint8_t>(value >> shift));
    }
    void U8(uint8_t value) { bytes_.push_back(value); }
    void U16(uint16_t value) { Integer(value, 2); }
    void U32(uint32_t value) { Integer(value, 4); }
    void I32(int32_t value) { Integer(static_cast<uint32_t>(value), 4); }
    void Text(const std::string& text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
    void Append(const std::vector<uint8_t>& data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
    void Zeros(uint64_t count) { bytes_.insert(bytes_.end(), count, 0); }

    // Returns an offset rather than a pointer, because the vector may reallocate while the content
    // is appended. The same byteCount has to be passed to EndLength, which finds the start of the
    // content from it.
    uint64_t BeginLength(int byteCount) {
        const uint64_t field = Position();
        Zeros(byteCount);
        return field;
    }
    // Pads the content to a multiple of `padTo`, then stores its length, padding included.
    void EndLength(uint64_t field, int byteCount, uint64_t padTo = 1) {
        while ((Position() - field - byteCount) % padTo != 0) U8(0);
        // With padTo 4, five content bytes gain three zeros and the stored length is 8.
        PutBigEndian(bytes_, field, Position() - field - byteCount, byteCount);
    }

private:
    std::vector<uint8_t> bytes_;
};

void WriteInfoBlock(ByteWriter& out, const PsdInfoBlock& block, int version) {
    out.Text(block.signature);
    out.Text(block.key);
    // A length width given in the block wins over the format's rule; otherwise the field takes 8
    // bytes only in version 2 and only for keys with a wide length.
    const int lengthBytes = block.lengthBytes.value_or(version == 2 && psd::HasWideLength(block.key) ? 8 : 4);
    const uint64_t length = out.BeginLength(lengthBytes);
    out.Append(block.data);
    out.EndLength(length, lengthBytes, 4);
}

// Per-row deltas as ZIP with prediction stores them: bytes for 8-bit, big-endian words for 16-bit,
// and for 32-bit the row's four byte planes (every sample's high byte first) as bytes.
std::vector<uint8_t> PredictRows(const std::vector<uint8_t>& plane, uint64_t rowBytes, uint16_t depth) {
    // Starts zero-filled, so bytes after the last whole row would stay zero.
    std::vector<uint8_t> out(plane.size());
    for (uint64_t rowStart = 0; rowStart + rowBytes <= plane.size(); rowStart += rowBytes) {
        const uint8_t* row = plane.data() + rowStart;
        uint8_t* deltas = out.data() + rowStart;
        if (depth == 16) {
            // Starts again at 0 for every row, so a row's first word is stored whole and each row
            // can be restored without the one before.
            uint16_t previous = 0;
            for (uint64_t i = 0; i + 1 < rowBytes; i += 2) {
                const uint16_t word = static_cast<uint16_t>(row[i] << 8 | row[i + 1]);
                // The difference wraps modulo 65536: 0x0001 after 0xFFFF is stored as 2, and
                // adding it back wraps to 0x0001 again.
                const uint16_t delta = static_cast<uint16_t>(word - previous);
                deltas[i] = static_cast<uint8_t>(delta >> 8);
                deltas[i + 1] = static_cast<uint8_t>(delta);
                previous = word;
            }
            continue;
        }
        std::vector<uint8_t> ordered(row, row + rowBytes);
        if (depth == 32) {
            const uint64_t samples = rowBytes / 4;
            // Two samples A and B, bytes numbered from the high one, go from A0 A1 A2 A3 B0 B1 B2
            // B3 to A0 B0 A1 B1 A2 B2 A3 B3.
            for (uint64_t sample = 0; sample < samples; ++sample)
                for (uint64_t byte = 0; byte < 4; ++byte) ordered[byte * samples + sample] = row[sample * 4 + byte];
        } else if (depth != 8) {
            throw std::invalid_argument("ZIP with prediction is defined for 8, 16 and 32 bits only");
        }
        // Reset per row but not per byte plane: at 32 bits the first byte of the second plane is a
        // delta from the last byte of the first.
        uint8_t previous = 0;
        for (uint64_t i = 0; i < rowBytes; ++i) {
            deltas[i] = static_cast<uint8_t>(ordered[i] - previous);
            previous = ordered[i];
        }
    }
    return out;
}

std::vector<uint8_t> Concatenate(const std::vector<std::vector<uint8_t>>& planes) {
    std::vector<uint8_t> all;
    for (const std::vector<uint8_t>& plane : planes) all.insert(all.end(), plane.begin(), plane.end());
    return all;
}

// The row count table of every plane's rows, then the rows.
std::vector<uint8_t> EncodeRle(const std::vector<std::vector<uint8_t>>& planes, uint64_t rows, uint64_t rowBytes,
                               int version) {
    // Two buffers, because the counts of all rows of all planes come before the first packed row.
    ByteWriter counts, data;
    for (const std::vector<uint8_t>& plane : planes) {
        // Keeps the row pointers below inside the plane; every plane must have the same rows and
        // row size.
        if (plane.size() != rows * rowBytes) throw std::invalid_argument("RLE plane size does not match its rectangle");
        for (uint64_t row = 0; row < rows; ++row) {
            // Each row is packed on its own, so no run crosses a row end and the count is exactly
            // the bytes that row takes. The count field is 2 bytes wide, or 4 in version 2.
            const std::vector<uint8_t> packed = PackBitsRow(plane.data() + row * rowBytes, rowBytes);
            counts.Integer(packed.size(), version == 2 ? 4 : 2);
            data.Append(packed);
        }
    }
    counts.Append(data.Bytes());
    return counts.Bytes();
}

// Channel -2 has the mask's rectangle, -3 the real user mask's, the others the layer's.
psd::Bounds ChannelBounds(const PsdLayerPlan& layer, int16_t id) {
    // Without the matching mask in the plan, a mask channel falls through to the layer's own
    // rectangle.
    if (id == psd::kLayerMaskChannel && layer.mask) return layer.mask->bounds;
    if (id == psd::kUserMaskChannel && layer.mask && layer.mask->real) return layer.mask->real->bounds;
    return layer.bounds;
}

std::vector<uint8_t> EncodeChannel(const PsdDocumentPlan& plan, const PsdLayerPlan& layer,
                                   const PsdChannelPlan& channel) {
    // Returned without checking it against the rectangle or the compression code, so a plan can
    // hold a channel whose data does not fit its record.
    if (channel.encoded) return *channel.encoded;
    const psd::Bounds bounds = ChannelBounds(layer, channel.id);
    // Widened to 64 bits before subtracting, so that far-apart edges do not overflow: left -5 and
    // right 10 give 15.
    const uint64_t width = static_cast<uint64_t>(static_cast<int64_t>(bounds.right) - bounds.left);
    const uint64_t rows = static_cast<uint64_t>(static_cast<int64_t>(bounds.bottom) - bounds.top);
    return EncodePlanes({channel.plane}, channel.compression, rows,
                        FileRowBytes(static_cast<uint32_t>(width), plan.depth), plan.depth, plan.version);
}

std::string LayerPlace(const PsdLayerPlan& layer, int index) {
    return "layer " + std::to_string(index) + " \"" + layer.name + "\"";
}

// Always 26 bytes: 4 signature, 2 version, 6 zeros, 2 channel count, 4 height, 4 width, 2 depth
// and 2 mode. Height comes before width.
void WriteHeader(ByteWriter& out, const PsdDocumentPlan& plan) {
    out.Text("8BPS");
    out.U16(static_cast<uint16_t>(plan.version));
    out.Zeros(6);
    out.U16(plan.channelCount);
    out.U32(plan.height);
    out.U32(plan.width);
    out.U16(plan.depth);
    out.U16(static_cast<uint16_t>(plan.mode));
}

// The length is 4 bytes in both versions and nothing is padded, so data of odd size leaves what
// follows at an odd offset.
void WriteLengthPrefixed(ByteWriter& out, const std::vector<uint8_t>& data) {
    out.U32(static_cast<uint32_t>(data.size()));
    out.Append(data);
}

// A null mask writes only a zero length. Otherwise the rectangle, default color and flags take 18
// bytes, and what follows depends on the plan: two zeros make the short form of 20, the real user
// mask's 18 bytes make 36, and parameters come last.
void WriteMaskData(ByteWriter& out, const PsdMaskPlan* mask) {
    const uint64_t length = out.BeginLength(4);
    if (mask) {
        out.I32(mask->bounds.top);
        out.I32(mask->bounds.left);
        out.I32(mask->bounds.bottom);
        out.I32(mask->bounds.right);
        out.U8(mask->defaultColor);
        // Bit 0x10 announces the parameters, so it is set whenever the plan has them; the plan's
        // own flag bits are kept.
        out.U8(static_cast<uint8_t>(mask->flags | (mask->parameters ? 0x10 : 0)));
        if (!mask->real && !mask->parameters) {
            out.Zeros(2);
        } else if (mask->compact && !mask->real) {
            // the parameters follow directly
        } else {
            // Parameters in the non-compact form sit after the real user mask, so default values
            // fill its 18 bytes when the plan has none. A plan with a real mask takes this branch
            // even if it is marked compact.
            const PsdRealUserMask real = mask->real.value_or(PsdRealUserMask{});
            out.U8(real.flags);
            out.U8(real.background);
            out.I32(real.bounds.top);
            out.I32(real.bounds.left);
            out.I32(real.bounds.bottom);
            out.I32(real.bounds.right);
        }
        if (mask->parameters) {
            const PsdMaskParameters& parameters = *mask->parameters;
            // One bit for each value present, and the values follow in bit order: a density as one
            // byte, a feather as an 8-byte double. User density and vector feather alone give 1 |
            // 8 = 9 and then 9 bytes.
            out.U8(static_cast<uint8_t>((parameters.userDensity ? 1 : 0) | (parameters.userFeather ? 2 : 0) |
                                        (parameters.vectorDensity ? 4 : 0) | (parameters.vectorFeather ? 8 : 0)));
            if (parameters.userDensity) out.U8(*parameters.userDensity);
            if (parameters.userFeather) out.Integer(std::bit_cast<uint64_t>(*parameters.userFeather), 8);
            if (parameters.vectorDensity) out.U8(*parameters.vectorDensity);
            if (parameters.vectorFeather) out.Integer(std::bit_cast<uint64_t>(*parameters.vectorFeather), 8);
        }
        while (out.Position() - length - 4 < 20) out.U8(0);
    }
    out.EndLength(length, 4);
}

// The padding counts the length byte too: "ab" takes 1 + 2 + 1 = 4 bytes, and an empty name is
// four zeros.
void WritePascalName(ByteWriter& out, const std::string& name) {
    if (name.size() > 255) throw std::invalid_argument("a Pascal name holds at most 255 bytes");
    const uint64_t start = out.Position();
    out.U8(static_cast<uint8_t>(name.size()));
    out.Text(name);
    while ((out.Position() - start) % 4 != 0) out.U8(0);
}

// The count is in UTF-16 units without a terminator. Three units make 4 + 6 = 10 bytes, which
// WriteInfoBlock then pads to 12.
std::vector<uint8_t> UnicodeNameData(const std::u16string& name) {
    ByteWriter data;
    data.U32(static_cast<uint32_t>(name.size()));
    for (char16_t unit : name) data.U16(unit);
    return data.Bytes();
}

void WriteLayerRecord(ByteWriter& out, const PsdDocumentPlan& plan, const PsdLayerPlan& layer,
                      const std::vector<std::vector<uint8_t>>& encoded, PsdLayerLayout& where) {
    where.record = out.Position();
    out.I32(layer.bounds.top);
    out.I32(layer.bounds.left);
    out.I32(layer.bounds.bottom);
    out.I32(layer.bounds.right);
    where.channelCount = out.Position();
    out.U16(static_cast<uint16_t>(layer.channels.size()));
    for (size_t c = 0; c < layer.channels.size(); ++c) {
        PsdChannelLayout& channel = where.channels.emplace_back();
        channel.id = layer.channels[c].id;
        channel.idField = out.Position();
        out.U16(static_cast<uint16_t>(layer.channels[c].id));
        channel.lengthField = out.Position();
        // The layout's length leaves out the 2-byte compression code, while the length stored in
        // the record below includes it: 100 encoded bytes are recorded here as 100 and written as
        // 102.
        channel.dataLength = encoded[c].size();
        out.Integer(2 + encoded[c].size(), plan.version == 2 ? 8 : 4);
    }
    where.blendSignature = out.Position();
    out.Text("8BIM");
    out.Text(layer.blendKey);
    out.U8(layer.opacity);
    out.U8(layer.clipping);
    out.U8(layer.flags);
    out.U8(0);
    where.extraLength = out.Position();
    // This length spans the mask data, blending ranges, name and information blocks, in that
    // order. EndLength closes it after the last block and pads it to a multiple of 4.
    const uint64_t extraLength = out.BeginLength(4);
    where.extraData = out.Position();
    where.maskData = out.Position();
    WriteMaskData(out, layer.mask ? &*layer.mask : nullptr);
    where.blendingRanges = out.Position();
    WriteLengthPrefixed(out, layer.blendingRanges);
    where.name = out.Position();
    WritePascalName(out, layer.name);
    // Blocks made from the plan's fields come first and the extra ones after them. An extra block
    // with the same key is written as well, not merged.
    std::vector<PsdInfoBlock> blocks;
    if (layer.unicodeName) blocks.push_back({"luni", UnicodeNameData(*layer.unicodeName)});
    if (layer.sectionType) {
        ByteWriter type;
        type.U32(*layer.sectionType);
        blocks.push_back({"lsct", type.Bytes()});
    }
    blocks.insert(blocks.end(), layer.extraInfo.begin(), layer.extraInfo.end());
    for (const PsdInfoBlock& block : blocks) {
        where.infoBlocks.push_back(out.Position());
        WriteInfoBlock(out, block, plan.version);
    }
    out.EndLength(extraLength, 4);
    where.end = out.Position();
}

void WriteChannelData(ByteWriter& out, const PsdLayerPlan& layer, const std::vector<std::vector<uint8_t>>& encoded,
                      PsdLayerLayout& where) {
    for (size_t c = 0; c < layer.channels.size(); ++c) {
        where.channels[c].compression = out.Position();
        out.U16(static_cast<uint16_t>(layer.channels[c].compression));
        where.channels[c].data = out.Position();
        out.Append(encoded[c]);
    }
}

// The layer count, the records and every layer's channel data: the layer info without its length.
void WriteLayerInfoContent(ByteWriter& out, const PsdDocumentPlan& plan, PsdLayout& layout) {
    layout.layerCount = out.Position();
    const int count = static_cast<int>(plan.layers.size());
    // A negative count is stored in two's complement: two layers become 0xFFFE. With no layers the
    // sign has no effect and 0 is written.
    out.U16(static_cast<uint16_t>(plan.negativeLayerCount ? -count : count));
    std::vector<std::vector<std::vector<uint8_t>>> encoded;
    for (const PsdLayerPlan& layer : plan.layers) {
        std::vector<std::vector<uint8_t>>& channels = encoded.emplace_back();
        for (const PsdChannelPlan& channel : layer.channels) channels.push_back(EncodeChannel(plan, layer, channel));
    }
    layout.layers.resize(plan.layers.size());
    for (size_t i = 0; i < plan.layers.size(); ++i) {
        layout.boundaries.push_back({"layer " + std::to_string(i), out.Position()});
        WriteLayerRecord(out, plan, plan.layers[i], encoded[i], layout.layers[i]);
    }
    // A second pass, because the channel data of all layers follows the last record, in the same
    // layer and channel order.
    for (size_t i = 0; i < plan.layers.size(); ++i) {
        WriteChannelData(out, plan.layers[i], encoded[i], layout.layers[i]);
        for (const PsdChannelLayout& channel : layout.layers[i].channels)
            layout.boundaries.push_back(
                {LayerPlace(plan.layers[i], static_cast<int>(i)) + ": channel " + std::to_string(channel.id),
                 channel.compression});
    }
}

void WriteLayerAndMaskInformation(ByteWriter& out, const PsdDocumentPlan& plan, PsdLayout& layout) {
    const int sectionLengthBytes = plan.version == 2 ? 8 : 4;
    layout.layerAndMask = out.Position();
    layout.boundaries.push_back({"layer and mask information", out.Position()});
    const uint64_t sectionLength = out.BeginLength(sectionLengthBytes);

    layout.layerInfo = out.Position();
    const uint64_t layerInfoLength = out.BeginLength(sectionLengthBytes);
    // Without layers the layer info stays empty, with length 0. A plan that asks for a negative
    // count still gets the 2-byte count, padded to a length of 4.
    if (!plan.layersInDepthBlock && (!plan.layers.empty() || plan.negativeLayerCount))
        WriteLayerInfoContent(out, plan, layout);
    out.EndLength(layerInfoLength, sectionLengthBytes, 4);
    // When the layers go into the depth block, layerInfo marks the empty field above, and
    // layerInfoEnd is set after that block instead.
    if (!plan.layersInDepthBlock) layout.layerInfoEnd = out.Position();

    layout.globalLayerMask = out.Position();
    layout.boundaries.push_back({"global layer mask information", out.Position()});
    WriteLengthPrefixed(out, plan.globalLayerMask);

    if (plan.layersInDepthBlock) {
        const std::string key = plan.depth == 32 ? "Lr32" : "Lr16";
        layout.depthBlock = out.Position();
        layout.boundaries.push_back(
            {"layer and mask information: additional information '" + key + "'", out.Position()});
        // Written by hand rather than through WriteInfoBlock, which takes finished data: the layer
        // content has to go straight into this writer for its recorded offsets to be positions in
        // the file.
        out.Text("8BIM");
        out.Text(key);
        const int lengthBytes = plan.version == 2 && psd::HasWideLength(key) ? 8 : 4;
        const uint64_t blockLength = out.BeginLength(lengthBytes);
        WriteLayerInfoContent(out, plan, layout);
        out.EndLength(blockLength, lengthBytes, 4);
        layout.layerInfoEnd = out.Position();
    }
    for (const PsdInfoBlock& block : plan.globalInfo) {
        layout.globalInfo.push_back(out.Position());
        layout.boundaries.push_back(
            {"layer and mask information: additional information '" + block.key + "'", out.Position()});
        WriteInfoBlock(out, block, plan.version);
    }
    // No padding is added here, so the section ends right after its last block.
    out.EndLength(sectionLength, sectionLengthBytes);
    layout.layerAndMaskEnd = out.Position();
}

// One compression code covers all planes. With RLE they also share one table of row counts, which
// holds the rows of the first plane, then the second, and so on.
void WriteComposite(ByteWriter& out, const PsdDocumentPlan& plan, PsdLayout& layout) {
    layout.compositeCompression = out.Position();
    layout.boundaries.push_back({"composite image", out.Position()});
    out.U16(static_cast<uint16_t>(plan.compositeCompression));
    layout.compositeData = out.Position();
    if (plan.compositeEncoded)
        out.Append(*plan.compositeEncoded);
    else
        out.Append(EncodePlanes(plan.composite, plan.compositeCompression, plan.height,
                                FileRowBytes(plan.width, plan.depth), plan.depth, plan.version));
}

}  // namespace

// Rows of 1-bit samples are rounded up to whole bytes: 9 pixels take 2. At 16 bits, 10 pixels take
// 20 bytes.
uint64_t FileRowBytes(uint32_t width, uint16_t depth) {
    return depth == 1 ? (uint64_t{width} + 7) / 8 : uint64_t{width} * (depth / 8);
}

// For example 5 5 5 7 8 8 becomes FE 05, 00 07, FF 08: a run of three, a literal of one, a run of
// two. An empty row gives no bytes.
std::vector<uint8_t> PackBitsRow(const uint8_t* row, uint64_t length) {
    std::vector<uint8_t> out;
    uint64_t i = 0;
    while (i < length) {
        uint64_t run = 1;
        while (i + run < length && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 2) {
            // Runs stop at 128, so the smallest header is -127 and the value -128, which PackBits
            // treats as a no-op, never appears.
            out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));  // -1 .. -127
            out.push_back(row[i]);
            i += run;
            continue;
        }
        // A literal until the next pair of equal bytes, at most 128 bytes.
        uint64_t literal = 1;
        while (i + literal < length && literal < 128 &&
               !(i + literal + 1 < length && row[i + literal] == row[i + literal + 1]))
            ++literal;
        out.push_back(static_cast<uint8_t>(literal - 1));
        out.insert(out.end(), row + i, row + i + literal);
        i += literal;
    }
    return out;
}

std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& bytes) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    if (!compressor) throw std::runtime_error("libdeflate_alloc_compressor failed");
    // Sized to the bound libdeflate gives for this input, so the compressed stream has room even
    // when the data does not shrink.
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(compressor, bytes.size()));
    const size_t size = libdeflate_zlib_compress(compressor, bytes.data(), bytes.size(), out.data(), out.size());
    // Freed before the result is checked, so the throw below does not leak it.
    libdeflate_free_compressor(compressor);
    if (size == 0) throw std::runtime_error("libdeflate_zlib_compress failed");
    out.resize(size);
    return out;
}

// Only RLE uses rows, and only RLE checks the plane sizes. Both ZIP forms join the planes first
// and make a single stream of them; prediction still works by row, as long as each plane holds
// whole rows.
std::vector<uint8_t> EncodePlanes(const std::vector<std::vector<uint8_t>>& planes, Compression compression,
                                  uint64_t rows, uint64_t rowBytes, uint16_t depth, int version) {
    switch (compression) {
        case Compression::Raw:
            return Concatenate(planes);
        case Compression::Rle:
            return EncodeRle(planes, rows, rowBytes, version);
        case Compression::Zip:
            return ZlibCompress(Concatenate(planes));
        case Compression::ZipPrediction:
            return ZlibCompress(PredictRows(Concatenate(planes), rowBytes, depth));
    }
    // Reached only by a value outside the four cases, since each of them returns.
    throw std::invalid_argument("unknown compression " + std::to_string(static_cast<unsigned>(compression)));
}

void PutBigEndian(std::vector<uint8_t>& bytes, uint64_t offset, uint64_t value, int byteCount) {
    // Checked before the first write, so a failing call leaves the bytes unchanged.
    if (offset + byteCount > bytes.size()) throw std::out_of_range("PutBigEndian past the end of the file");
    // Fills the field from its last byte backwards. High bytes that do not fit are dropped:
    // 0x12345 in two bytes is stored as 23 45.
    for (int i = byteCount - 1; i >= 0; --i, value >>= 8) bytes[offset + i] = static_cast<uint8_t>(value);
}

std::vector<uint8_t> WritePsd(const PsdDocumentPlan& plan, PsdLayout* layoutOut) {
    // Filled locally and handed over at the end, so the caller's layout stays untouched if a
    // writer throws. Its boundaries are added in file order, so their offsets never decrease.
    PsdLayout layout;
    ByteWriter out;
    layout.boundaries.push_back({"header", out.Position()});
    WriteHeader(out, plan);
    layout.colorModeData = out.Position();
    layout.boundaries.push_back({"color mode data", out.Position()});
    WriteLengthPrefixed(out, plan.colorModeData);
    layout.imageResources = out.Position();
    layout.boundaries.push_back({"image resources", out.Position()});
    WriteLengthPrefixed(out, plan.imageResources);
    WriteLayerAndMaskInformation(out, plan, layout);
    WriteComposite(out, plan, layout);
    layout.end = out.Position();
    if (layoutOut) *layoutOut = std::move(layout);
    return std::move(out.Bytes());
}

}  // namespace liro::test
