// Channel planes on demand: the sizes are checked against the channel's bytes before anything is
// allocated (raw: the bytes are there; RLE: the row counts fit and every row can produce its
// bytes; ZIP: no more than deflate's largest expansion), then the rows are decoded and put in the
// library's sample order.
#include "ChannelDecoder.h"

#include <cstring>

#include "Failure.h"
#include "Inflate.h"
#include "Limits.h"
#include "PackBits.h"
#include "Prediction.h"
#include "SampleOrder.h"

namespace liro::psd {
namespace {

constexpr size_t kPackBitsMaxRun = 128;

// What is decoded: `planeCount` planes of `height` rows of `width` samples, one after the other.
struct PlaneSet {
    uint32_t width = 0, height = 0;
    uint16_t depth = 8;
    size_t planeCount = 1;

    size_t FileRowBytes() const { return depth == 1 ? (size_t{width} + 7) / 8 : size_t{width} * (depth / 8); }
    size_t RowCount() const { return planeCount * height; }
    size_t FileBytes() const { return RowCount() * FileRowBytes(); }
};

// Where the decoded data comes from and how failures name it. For the composite, problems with
// single rows name the channel they belong to.
struct Source {
    const Document& document;
    std::string place;
    bool namesChannels = false;
    Compression compression = Compression::Raw;
    const uint8_t* data = nullptr;
    uint64_t length = 0;

    [[noreturn]] void Fail(ReadErrorKind kind, const std::string& problem) const {
        psd::Fail(kind, document.name, place, problem);
    }
    [[noreturn]] void FailInChannel(ReadErrorKind kind, size_t channel, const std::string& problem) const {
        psd::Fail(kind, document.name, namesChannels ? place + ": channel " + std::to_string(channel) : place, problem);
    }
    std::string PlaneWord(const PlaneSet& set) const { return set.planeCount > 1 ? "the planes need" : "the plane needs"; }
};

std::vector<uint8_t> DecodeRaw(const Source& source, const PlaneSet& set) {
    const size_t total = set.FileBytes();
    if (source.length < total)
        source.Fail(ReadErrorKind::Truncated, "raw data of " + ByteCount(source.length) + " is short of the " + ByteCount(total) + " " +
                    source.PlaneWord(set));
    std::vector<uint8_t> rows(total);
    if (total > 0) std::memcpy(rows.data(), source.data, total);
    return rows;
}

std::vector<uint8_t> DecodeRle(const Source& source, const PlaneSet& set) {
    const bool large = IsLarge(source.document.version);
    const size_t countBytes = large ? 4 : 2;
    const size_t rowCount = set.RowCount(), rowBytes = set.FileRowBytes();
    const uint64_t tableBytes = uint64_t{rowCount} * countBytes;
    if (tableBytes > source.length)
        source.Fail(ReadErrorKind::CorruptCompressedData, "RLE row counts of " + std::to_string(rowCount) + " rows need " + ByteCount(tableBytes) +
                    ", but the data has " + std::to_string(source.length));

    std::vector<uint32_t> counts(rowCount);
    uint64_t sum = 0;
    for (size_t row = 0; row < rowCount; ++row) {
        const uint8_t* p = source.data + row * countBytes;
        counts[row] = large ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                            : static_cast<uint32_t>(p[0] << 8 | p[1]);
        sum += counts[row];
    }
    const uint64_t available = source.length - tableBytes;
    if (sum > available) {
        if (!source.namesChannels)
            source.Fail(ReadErrorKind::CorruptCompressedData, "RLE row counts add up to " + ByteCount(sum) + ", but the channel has " +
                        std::to_string(available));
        // The composite runs to the end of the file: a file cut short ends in the middle of a channel.
        uint64_t end = 0;
        size_t complete = 0;
        while (end + counts[complete] <= available) end += counts[complete++];
        source.FailInChannel(ReadErrorKind::Truncated, complete / set.height, "RLE data ends after row " + std::to_string(complete % set.height) +
                                                        " of " + std::to_string(set.height));
    }
    // The shortest PackBits row: one 2-byte repeat run per 128 bytes.
    const size_t shortestRow = (rowBytes + kPackBitsMaxRun - 1) / kPackBitsMaxRun * 2;
    for (size_t row = 0; row < rowCount; ++row)
        if (counts[row] < shortestRow)
            source.FailInChannel(ReadErrorKind::CorruptCompressedData, row / set.height, "RLE row " + std::to_string(row % set.height) + " has " +
                                                       ByteCount(counts[row]) + ", too few for a row of " +
                                                       ByteCount(rowBytes));

    std::vector<uint8_t> rows(rowCount * rowBytes);
    const uint8_t* packed = source.data + tableBytes;
    for (size_t row = 0; row < rowCount; ++row) {
        PackBitsOutcome outcome = UnpackBitsRow(packed, counts[row], rows.data() + row * rowBytes, rowBytes);
        if (outcome.result != PackBitsResult::Complete) {
            std::string name = "RLE row " + std::to_string(row % set.height);
            switch (outcome.result) {
                case PackBitsResult::Short:
                    source.FailInChannel(ReadErrorKind::CorruptCompressedData, row / set.height, name + " decodes to " + ByteCount(outcome.produced) +
                                                               ", not " + std::to_string(rowBytes));
                case PackBitsResult::Long:
                    source.FailInChannel(ReadErrorKind::CorruptCompressedData, row / set.height, name + " decodes to more than " + ByteCount(rowBytes));
                default:
                    source.FailInChannel(ReadErrorKind::CorruptCompressedData, row / set.height, name + " runs past its " + ByteCount(counts[row]));
            }
        }
        packed += counts[row];
    }
    return rows;
}

std::vector<uint8_t> DecodeZip(const Source& source, const PlaneSet& set) {
    const size_t total = set.FileBytes();
    if (source.length > UINT64_MAX / kMaxInflateRatio || total > source.length * kMaxInflateRatio)
        source.Fail(ReadErrorKind::CorruptCompressedData, "ZIP data of " + ByteCount(source.length) + " cannot inflate to the " + ByteCount(total) + " " +
                    source.PlaneWord(set));
    if (source.compression == Compression::ZipPrediction && set.depth == 1)
        source.Fail(ReadErrorKind::Unsupported, "ZIP with prediction is not defined for 1-bit samples");
    std::vector<uint8_t> rows(total);
    InflateOutcome outcome = InflateZlib(source.data, source.length, rows.data(), total);
    switch (outcome.result) {
        case InflateResult::Complete: break;
        case InflateResult::BadData: source.Fail(ReadErrorKind::CorruptCompressedData, "ZIP data is not a valid zlib stream");
        case InflateResult::Short:
            source.Fail(ReadErrorKind::CorruptCompressedData, "ZIP data inflates to " + ByteCount(outcome.produced) + ", not " + std::to_string(total));
        case InflateResult::Long: source.Fail(ReadErrorKind::CorruptCompressedData, "ZIP data inflates to more than " + ByteCount(total));
    }
    return rows;
}

// The planes in file layout, then in the library's sample order (bitmap rows still padded).
std::vector<uint8_t> DecodePlanes(const Source& source, const PlaneSet& set) {
    std::vector<uint8_t> rows;
    switch (source.compression) {
        case Compression::Raw: rows = DecodeRaw(source, set); break;
        case Compression::Rle: rows = DecodeRle(source, set); break;
        case Compression::Zip:
        case Compression::ZipPrediction: rows = DecodeZip(source, set); break;
        default:
            source.Fail(ReadErrorKind::Unsupported, "compression " + std::to_string(static_cast<unsigned>(source.compression)) +
                        " is not raw (0), RLE (1), ZIP (2) or ZIP with prediction (3)");
    }
    const size_t samples = set.RowCount() * set.width;
    if (source.compression == Compression::ZipPrediction) {
        if (set.depth == 8) UndoPrediction8(rows.data(), set.width, set.RowCount());
        if (set.depth == 16) UndoPrediction16(rows.data(), set.width, set.RowCount());
        if (set.depth == 32) UndoPrediction32(rows.data(), set.width, set.RowCount());
    } else if (set.depth == 16) {
        BigEndianToLittle16(rows.data(), samples);
    } else if (set.depth == 32) {
        BigEndianToNativeFloat(rows.data(), samples);
    }
    return rows;
}

Source SourceAt(const Document& document, std::string place, Compression compression, uint64_t offset,
                uint64_t length) {
    Source source{document, std::move(place)};
    source.compression = compression;
    const uint64_t size = document.bytes.size();
    if (offset > size || length > size - offset)
        source.Fail(ReadErrorKind::Truncated, "channel data of " + ByteCount(length) + " at offset " + std::to_string(offset) +
                    " runs past the end of the file (" + ByteCount(size) + ")");
    source.data = document.bytes.data() + offset;
    source.length = length;
    return source;
}

}  // namespace

std::vector<uint8_t> DecodeLayerChannel(const Document& document, const Layer& layer, const ChannelInfo& channel) {
    std::string place = LayerPlace(layer.index, &layer.name) + ": channel " + std::to_string(channel.id);
    Source source = SourceAt(document, place, channel.compression, channel.dataOffset, channel.dataLength);
    Bounds bounds = layer.bounds;
    if (channel.id == kLayerMaskChannel || channel.id == kUserMaskChannel) {
        const std::optional<Mask>& mask = channel.id == kLayerMaskChannel ? layer.layerMask : layer.userMask;
        if (!mask) source.Fail(ReadErrorKind::Malformed, "the layer has no mask data to give this mask channel its size");
        bounds = mask->bounds;
    }
    if (bounds.Empty()) return {};
    PlaneSet set{static_cast<uint32_t>(bounds.Width()), static_cast<uint32_t>(bounds.Height()), document.depth, 1};
    std::vector<uint8_t> rows = DecodePlanes(source, set);
    return document.depth == 1 ? UnpadBitRows(rows.data(), set.width, set.height) : rows;
}

std::vector<std::vector<uint8_t>> DecodeComposite(const Document& document) {
    Source source = SourceAt(document, "composite image", document.compositeCompression, document.compositeOffset,
                             document.compositeLength);
    source.namesChannels = true;
    PlaneSet set{document.width, document.height, document.depth, document.channelCount};
    std::vector<uint8_t> rows = DecodePlanes(source, set);

    const size_t planeBytes = size_t{set.height} * set.FileRowBytes();
    std::vector<std::vector<uint8_t>> planes(set.planeCount);
    for (size_t c = 0; c < set.planeCount; ++c) {
        const uint8_t* plane = rows.data() + c * planeBytes;
        planes[c] = document.depth == 1 ? UnpadBitRows(plane, set.width, set.height)
                                        : std::vector<uint8_t>(plane, plane + planeBytes);
    }
    return planes;
}

}  // namespace liro::psd
