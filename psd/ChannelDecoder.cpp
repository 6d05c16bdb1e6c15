// Channel planes on demand: the sizes are checked against the channel's bytes before anything is
// allocated (raw: the bytes are there; RLE: the row counts fit and every row can produce its
// bytes; ZIP: no more than deflate's largest expansion), then the rows are decoded and put in the
// library's sample order.
#include "ChannelDecoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <zlib.h>

#include "Failure.h"
#include "Inflate.h"
#include "Limits.h"
#include "PackBits.h"
#include "Prediction.h"
#include "SampleOrder.h"
#include "SizeArithmetic.h"

namespace liro::psd {
namespace {

constexpr size_t kPackBitsMaxRun = 128;
// Bytes of decoded rows per batch when RLE rows run in parallel.
constexpr size_t kRleBatchBytes = size_t{1} << 18;

// Where the decoded data comes from and how failures name it. For the composite, problems with
// single rows name the channel they belong to.
struct Source {
    const Document& document;
    std::string place;
    bool namesChannels = false;
    const ParallelLoop* loop = nullptr;
    Compression compression = Compression::Raw;
    const uint8_t* data = nullptr;
    uint64_t length = 0;

    [[noreturn]] void Fail(ReadErrorKind kind, const std::string& problem) const {
        psd::Fail(kind, document.name, place, problem);
    }
    [[noreturn]] void FailInChannel(ReadErrorKind kind, size_t channel, const std::string& problem) const {
        psd::Fail(kind, document.name, namesChannels ? place + ": channel " + std::to_string(channel) : place, problem);
    }
};

// How the data is laid out: `planeCount` planes of `height` rows of `width` samples, one after the
// other. The sizes are worked out once, each product checked (SizeArithmetic.h).
struct PlaneSet {
    uint32_t width = 0, height = 0;
    uint16_t depth = 8;
    size_t planeCount = 1;
    size_t fileRowBytes = 0;  // a row in the file: bitmap rows padded to a byte
    size_t rowCount = 0;      // of every plane
    size_t planeBytes = 0;    // one plane in the file's layout
    size_t fileBytes = 0;     // every plane in the file's layout
    size_t planeSamples = 0;  // width x height

    std::string PlaneWord() const { return planeCount > 1 ? "the planes need" : "the plane needs"; }
};

PlaneSet LayOut(const Source& source, uint32_t width, uint32_t height, uint16_t depth, size_t planeCount) {
    PlaneSet set{width, height, depth, planeCount};
    const std::optional<uint64_t> rowBytes =
        depth == 1 ? std::optional<uint64_t>((uint64_t{width} + 7) / 8) : MultiplySizes(width, depth / 8);
    const std::optional<uint64_t> rowCount = MultiplySizes(planeCount, height);
    const std::optional<uint64_t> planeBytes = rowBytes ? MultiplySizes(*rowBytes, height) : std::nullopt;
    const std::optional<uint64_t> fileBytes = planeBytes ? MultiplySizes(*planeBytes, planeCount) : std::nullopt;
    const std::optional<uint64_t> planeSamples = MultiplySizes(width, height);
    if (!rowCount || !fileBytes || !planeSamples)
        source.Fail(ReadErrorKind::OutOfLimits, std::to_string(planeCount) + " planes of " + std::to_string(width) + " x " + std::to_string(height) +
                    " samples of " + std::to_string(depth) + " bits are past what can be addressed");
    set.fileRowBytes = *rowBytes;
    set.rowCount = *rowCount;
    set.planeBytes = *planeBytes;
    set.fileBytes = *fileBytes;
    set.planeSamples = *planeSamples;
    return set;
}

// The first `wanted` planes, each in its own buffer in the file's layout. The sizes of every plane
// are checked, wanted or not (the raw bytes are there, the RLE counts fit and are long enough);
// only the wanted planes are decoded, so broken rows of a channel nobody uses are not reported.
using Planes = std::vector<std::vector<uint8_t>>;

Planes DecodeRaw(const Source& source, const PlaneSet& set, size_t wanted) {
    if (source.length < set.fileBytes)
        source.Fail(ReadErrorKind::Truncated, "raw data of " + ByteCount(source.length) + " is short of the " + ByteCount(set.fileBytes) + " " +
                    set.PlaneWord());
    Planes planes(wanted);
    for (size_t c = 0; c < wanted; ++c) {
        const uint8_t* plane = source.data + c * set.planeBytes;  // c * planeBytes < fileBytes
        planes[c].assign(plane, plane + set.planeBytes);
    }
    return planes;
}

Planes DecodeRle(const Source& source, const PlaneSet& set, size_t wanted) {
    const bool large = IsLarge(source.document.version);
    const size_t countBytes = large ? 4 : 2;
    const size_t rowCount = set.rowCount, rowBytes = set.fileRowBytes;
    const std::optional<uint64_t> table = MultiplySizes(rowCount, countBytes);
    const uint64_t tableBytes = table.value_or(UINT64_MAX);
    if (tableBytes > source.length)
        source.Fail(ReadErrorKind::CorruptCompressedData, "RLE row counts of " + std::to_string(rowCount) + " rows need " + ByteCount(tableBytes) +
                    ", but the data has " + std::to_string(source.length));

    // One count per row, held as the file holds them: the table lies in the file's bytes.
    auto count = [&](size_t row) -> uint32_t {
        const uint8_t* p = source.data + row * countBytes;
        return large ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                     : static_cast<uint32_t>(p[0] << 8 | p[1]);
    };
    uint64_t sum = 0;
    for (size_t row = 0; row < rowCount; ++row) sum += count(row);
    const uint64_t available = source.length - tableBytes;
    if (sum > available) {
        if (!source.namesChannels)
            source.Fail(ReadErrorKind::CorruptCompressedData, "RLE row counts add up to " + ByteCount(sum) + ", but the channel has " +
                        std::to_string(available));
        // The composite runs to the end of the file: a file cut short ends in the middle of a channel.
        uint64_t end = 0;
        size_t complete = 0;
        while (end + count(complete) <= available) end += count(complete++);
        source.FailInChannel(ReadErrorKind::Truncated, complete / set.height, "RLE data ends after row " + std::to_string(complete % set.height) +
                                                        " of " + std::to_string(set.height));
    }
    // The shortest PackBits row: one 2-byte repeat run per 128 bytes.
    const size_t shortestRow = (rowBytes + kPackBitsMaxRun - 1) / kPackBitsMaxRun * 2;
    for (size_t row = 0; row < rowCount; ++row)
        if (count(row) < shortestRow)
            source.FailInChannel(ReadErrorKind::CorruptCompressedData, row / set.height, "RLE row " + std::to_string(row % set.height) + " has " +
                                                       ByteCount(count(row)) + ", too few for a row of " +
                                                       ByteCount(rowBytes));

    // Where each wanted row's packed bytes start; the rows then decode independently. The first
    // row in order that fails is reported, as decoding them one by one would.
    const size_t wantedRows = wanted * set.height;
    std::vector<uint64_t> starts(wantedRows);
    for (size_t row = 0, start = tableBytes; row < wantedRows; start += count(row++)) starts[row] = start;
    Planes planes(wanted);
    for (std::vector<uint8_t>& plane : planes) plane.resize(set.planeBytes);
    const auto unpack = [&](size_t row) {
        return UnpackBitsRow(source.data + starts[row], count(row),
                             planes[row / set.height].data() + (row % set.height) * rowBytes, rowBytes);
    };
    std::atomic<size_t> firstBadRow{wantedRows};
    const auto decodeRows = [&](size_t begin, size_t end) {
        for (size_t row = begin; row < end; ++row) {
            if (unpack(row).result == PackBitsResult::Complete) continue;
            size_t seen = firstBadRow.load(std::memory_order_relaxed);
            while (row < seen && !firstBadRow.compare_exchange_weak(seen, row, std::memory_order_relaxed)) {
            }
            return;
        }
    };
    const size_t batch = std::max<size_t>(1, kRleBatchBytes / std::max<size_t>(rowBytes, 1));
    if (source.loop != nullptr && wantedRows > batch)
        (*source.loop)(wantedRows, batch, decodeRows);
    else
        decodeRows(0, wantedRows);
    if (const size_t row = firstBadRow.load(); row < wantedRows) {
        const PackBitsOutcome outcome = unpack(row);
        const size_t c = row / set.height;
        const std::string name = "RLE row " + std::to_string(row % set.height);
        switch (outcome.result) {
            case PackBitsResult::Short:
                source.FailInChannel(ReadErrorKind::CorruptCompressedData, c, name + " decodes to " + ByteCount(outcome.produced) + ", not " +
                                            std::to_string(rowBytes));
            case PackBitsResult::Long: source.FailInChannel(ReadErrorKind::CorruptCompressedData, c, name + " decodes to more than " + ByteCount(rowBytes));
            default: source.FailInChannel(ReadErrorKind::CorruptCompressedData, c, name + " runs past its " + ByteCount(count(row)));
        }
    }
    return planes;
}

// One zlib stream holds every plane, so all of them are inflated; the wanted ones are kept. A
// single plane (every layer channel) is returned as it was inflated.
Planes DecodeZip(const Source& source, const PlaneSet& set, size_t wanted) {
    const size_t total = set.fileBytes;
    const std::optional<uint64_t> most = MultiplySizes(source.length, kMaxInflateRatio);
    if (!most || total > *most)
        source.Fail(ReadErrorKind::CorruptCompressedData, "ZIP data of " + ByteCount(source.length) + " cannot inflate to the " + ByteCount(total) + " " +
                    set.PlaneWord());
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
    Planes planes(wanted);
    if (set.planeCount == 1 && wanted == 1) {
        planes[0] = std::move(rows);
        return planes;
    }
    for (size_t c = 0; c < wanted; ++c)
        planes[c].assign(rows.begin() + c * set.planeBytes, rows.begin() + (c + 1) * set.planeBytes);
    return planes;
}

// `rows` rows of one plane in the file's layout (ZIP with prediction already undone, or not
// predicted) into the library's sample order.
void ToSampleOrder(std::vector<uint8_t>& plane, const PlaneSet& set, uint32_t rows, bool predicted) {
    const size_t samples = size_t{set.width} * rows;
    if (!predicted && set.depth == 16) BigEndianToLittle16(plane.data(), samples);
    if (!predicted && set.depth == 32) BigEndianToNativeFloat(plane.data(), samples);
    if (set.depth == 1) UnpadBitRows(plane, set.width, rows);
}

// The first `wanted` planes in the library's sample order.
Planes DecodePlanes(const Source& source, const PlaneSet& set, size_t wanted) {
    Planes planes;
    switch (source.compression) {
        case Compression::Raw: planes = DecodeRaw(source, set, wanted); break;
        case Compression::Rle: planes = DecodeRle(source, set, wanted); break;
        case Compression::Zip:
        case Compression::ZipPrediction: planes = DecodeZip(source, set, wanted); break;
        default:
            source.Fail(ReadErrorKind::Unsupported, "compression " + std::to_string(static_cast<unsigned>(source.compression)) +
                        " is not raw (0), RLE (1), ZIP (2) or ZIP with prediction (3)");
    }
    for (std::vector<uint8_t>& plane : planes) {
        if (source.compression == Compression::ZipPrediction) {
            if (set.depth == 8) UndoPrediction8(plane.data(), set.width, set.height);
            if (set.depth == 16) UndoPrediction16(plane.data(), set.width, set.height);
            if (set.depth == 32) UndoPrediction32(plane.data(), set.width, set.height);
        } else if (set.depth == 16) {
            BigEndianToLittle16(plane.data(), set.planeSamples);
        } else if (set.depth == 32) {
            BigEndianToNativeFloat(plane.data(), set.planeSamples);
        }
        if (set.depth == 1) UnpadBitRows(plane, set.width, set.height);
    }
    return planes;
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

// A layer channel's rectangle: the layer's, or its mask's for a mask channel.
Bounds ChannelBounds(const Source& source, const Layer& layer, const ChannelInfo& channel) {
    if (channel.id != kLayerMaskChannel && channel.id != kUserMaskChannel) return layer.bounds;
    const std::optional<Mask>& mask = channel.id == kLayerMaskChannel ? layer.layerMask : layer.userMask;
    if (!mask) source.Fail(ReadErrorKind::Malformed, "the layer has no mask data to give this mask channel its size");
    return mask->bounds;
}

}  // namespace

std::vector<uint8_t> DecodeLayerChannel(const Document& document, const Layer& layer, const ChannelInfo& channel,
                                        const ParallelLoop* loop) {
    std::string place = LayerPlace(layer.index, &layer.name) + ": channel " + std::to_string(channel.id);
    Source source = SourceAt(document, place, channel.compression, channel.dataOffset, channel.dataLength);
    source.loop = loop;
    const Bounds bounds = ChannelBounds(source, layer, channel);
    if (bounds.Empty()) return {};
    const PlaneSet set = LayOut(source, static_cast<uint32_t>(bounds.Width()), static_cast<uint32_t>(bounds.Height()),
                                document.depth, 1);
    return std::move(DecodePlanes(source, set, 1)[0]);
}

std::vector<std::vector<uint8_t>> DecodeComposite(const Document& document, size_t planeCount,
                                                  const ParallelLoop* loop) {
    Source source = SourceAt(document, "composite image", document.compositeCompression, document.compositeOffset,
                             document.compositeLength);
    source.namesChannels = true;
    source.loop = loop;
    const PlaneSet set = LayOut(source, document.width, document.height, document.depth, document.channelCount);
    return DecodePlanes(source, set, std::min<size_t>(planeCount, set.planeCount));
}

std::vector<std::vector<uint8_t>> DecodeComposite(const Document& document) {
    return DecodeComposite(document, document.channelCount);
}

// A ZIP channel's rows in order from one zlib stream, shared by the channel's readers; the rows
// inflated last stay in a ring for readers of nearby bands. Failures are told as a whole inflate
// tells them: a stream that ends early is short by what it gave, one that breaks is not a valid
// zlib stream, one with more data than the plane inflates to more.
class ZipRows {
public:
    ZipRows(const uint8_t* data, uint64_t length, size_t rowBytes, uint32_t height)
        : data_(data), length_(length), rowBytes_(rowBytes), height_(height),
          windowRows_(static_cast<uint32_t>(std::max<size_t>(kWindowRowsLeast, kWindowBytes / std::max<size_t>(rowBytes, 1)))) {}
    ~ZipRows() {
        if (started_) inflateEnd(&stream_);
    }
    ZipRows(const ZipRows&) = delete;
    ZipRows& operator=(const ZipRows&) = delete;

    // Rows [first, first + count) in the file's layout into `out`.
    void Read(uint32_t first, uint32_t count, uint8_t* out, const Source& source) {
        std::lock_guard lock(mutex_);
        if (count > windowRows_) {  // a band larger than the ring: a ring of its size
            windowRows_ = count;
            Restart();
        }
        if (!started_ || first + uint64_t{windowRows_} < produced_) Restart();
        if (window_.empty()) window_.resize(rowBytes_ * windowRows_);
        try {
            while (produced_ < first + count) InflateRow(source);
        } catch (...) {
            Restart();
            throw;
        }
        for (uint32_t row = first; row < first + count; ++row)
            std::memcpy(out + size_t{row - first} * rowBytes_, window_.data() + size_t{row % windowRows_} * rowBytes_, rowBytes_);
    }

private:
    static constexpr size_t kWindowBytes = size_t{2} << 20;
    static constexpr size_t kWindowRowsLeast = 64;

    void Restart() {
        if (started_) inflateEnd(&stream_);
        stream_ = z_stream{};
        if (inflateInit(&stream_) != Z_OK) throw std::bad_alloc();
        stream_.next_in = const_cast<Bytef*>(data_);
        stream_.avail_in = 0;
        consumed_ = 0;
        started_ = true;
        ended_ = false;
        produced_ = 0;
        window_.assign(rowBytes_ * windowRows_, 0);
    }

    // Feeds the stream the next part of the data (zlib counts input in 32 bits).
    void Feed() {
        if (stream_.avail_in == 0 && consumed_ < length_) {
            const uint64_t part = std::min<uint64_t>(length_ - consumed_, uint64_t{1} << 30);
            stream_.next_in = const_cast<Bytef*>(data_ + consumed_);
            stream_.avail_in = static_cast<uInt>(part);
            consumed_ += part;
        }
    }

    void InflateRow(const Source& source) {
        uint8_t* row = window_.data() + size_t{produced_ % windowRows_} * rowBytes_;
        stream_.next_out = row;
        stream_.avail_out = static_cast<uInt>(rowBytes_);
        const uint64_t total = uint64_t{rowBytes_} * height_;
        while (stream_.avail_out > 0) {
            if (ended_) Short(source, total);
            Feed();
            const int result = inflate(&stream_, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                ended_ = true;
                continue;
            }
            if (result == Z_MEM_ERROR) throw std::bad_alloc();
            if (result != Z_OK && !(result == Z_BUF_ERROR && stream_.avail_in == 0 && consumed_ < length_))
                source.Fail(ReadErrorKind::CorruptCompressedData, "ZIP data is not a valid zlib stream");
        }
        ++produced_;
        if (produced_ == height_ && !ended_) {  // the plane is complete: the stream must end here
            uint8_t extra = 0;
            for (;;) {
                stream_.next_out = &extra;
                stream_.avail_out = 1;
                Feed();
                const int result = inflate(&stream_, Z_NO_FLUSH);
                if (stream_.avail_out == 0)
                    source.Fail(ReadErrorKind::CorruptCompressedData, "ZIP data inflates to more than " + ByteCount(total));
                if (result == Z_STREAM_END) break;
                if (result == Z_MEM_ERROR) throw std::bad_alloc();
                if (result != Z_OK && !(result == Z_BUF_ERROR && stream_.avail_in == 0 && consumed_ < length_))
                    source.Fail(ReadErrorKind::CorruptCompressedData, "ZIP data is not a valid zlib stream");
            }
            ended_ = true;
        }
    }

    [[noreturn]] void Short(const Source& source, uint64_t total) {
        const uint64_t gave = uint64_t{produced_} * rowBytes_ + (rowBytes_ - stream_.avail_out);
        source.Fail(ReadErrorKind::CorruptCompressedData,
                    "ZIP data inflates to " + ByteCount(gave) + ", not " + std::to_string(total));
    }

    const uint8_t* data_;
    uint64_t length_;
    size_t rowBytes_;
    uint32_t height_;
    uint32_t windowRows_;
    std::mutex mutex_;
    z_stream stream_{};
    uint64_t consumed_ = 0;
    bool started_ = false, ended_ = false;
    uint32_t produced_ = 0;  // rows inflated since the stream started
    std::vector<uint8_t> window_;  // the last windowRows_ rows, row r at r % windowRows_
};

ChannelRows::ChannelRows(const Document& document, const Layer& layer, const ChannelInfo& channel)
    : document_(&document), place_(LayerPlace(layer.index, &layer.name) + ": channel " + std::to_string(channel.id)) {
    const Source source = SourceAt(document, place_, channel.compression, channel.dataOffset, channel.dataLength);
    compression_ = source.compression;
    data_ = source.data;
    bounds_ = ChannelBounds(source, layer, channel);
    if (bounds_.Empty()) return;
    const PlaneSet set = LayOut(source, static_cast<uint32_t>(bounds_.Width()), static_cast<uint32_t>(bounds_.Height()),
                                document.depth, 1);
    rowBytes_ = set.fileRowBytes;
    switch (compression_) {
        case Compression::Raw:
            if (source.length < set.fileBytes)
                source.Fail(ReadErrorKind::Truncated, "raw data of " + ByteCount(source.length) + " is short of the " +
                                                          ByteCount(set.fileBytes) + " " + set.PlaneWord());
            return;
        case Compression::Rle: {
            const bool large = IsLarge(document.version);
            const size_t countBytes = large ? 4 : 2;
            const uint64_t tableBytes = uint64_t{set.height} * countBytes;  // height within the format's limits
            if (tableBytes > source.length)
                source.Fail(ReadErrorKind::CorruptCompressedData, "RLE row counts of " + std::to_string(set.height) +
                                                                      " rows need " + ByteCount(tableBytes) +
                                                                      ", but the data has " + std::to_string(source.length));
            auto count = [&](size_t row) -> uint32_t {
                const uint8_t* p = source.data + row * countBytes;
                return large ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                             : static_cast<uint32_t>(p[0] << 8 | p[1]);
            };
            rowStarts_.resize(size_t{set.height} + 1);
            uint64_t start = tableBytes;
            for (size_t row = 0; row < set.height; ++row) {
                rowStarts_[row] = start;
                start += count(row);
            }
            rowStarts_[set.height] = start;
            if (start - tableBytes > source.length - tableBytes)
                source.Fail(ReadErrorKind::CorruptCompressedData, "RLE row counts add up to " + ByteCount(start - tableBytes) +
                                                                      ", but the channel has " +
                                                                      std::to_string(source.length - tableBytes));
            const size_t shortestRow = (rowBytes_ + kPackBitsMaxRun - 1) / kPackBitsMaxRun * 2;
            for (size_t row = 0; row < set.height; ++row)
                if (count(row) < shortestRow)
                    source.Fail(ReadErrorKind::CorruptCompressedData, "RLE row " + std::to_string(row) + " has " +
                                                                          ByteCount(count(row)) + ", too few for a row of " +
                                                                          ByteCount(rowBytes_));
            return;
        }
        case Compression::Zip:
        case Compression::ZipPrediction: {
            const std::optional<uint64_t> most = MultiplySizes(source.length, kMaxInflateRatio);
            if (!most || set.fileBytes > *most)
                source.Fail(ReadErrorKind::CorruptCompressedData, "ZIP data of " + ByteCount(source.length) +
                                                                      " cannot inflate to the " + ByteCount(set.fileBytes) +
                                                                      " " + set.PlaneWord());
            if (compression_ == Compression::ZipPrediction && set.depth == 1)
                source.Fail(ReadErrorKind::Unsupported, "ZIP with prediction is not defined for 1-bit samples");
            zip_ = std::make_shared<ZipRows>(source.data, source.length, rowBytes_, set.height);
            return;
        }
        default:
            source.Fail(ReadErrorKind::Unsupported, "compression " + std::to_string(static_cast<unsigned>(compression_)) +
                                                        " is not raw (0), RLE (1), ZIP (2) or ZIP with prediction (3)");
    }
}

void ChannelRows::Read(uint32_t first, uint32_t count, std::vector<uint8_t>& out) const {
    const Source source{*document_, place_};
    PlaneSet set;
    set.width = static_cast<uint32_t>(bounds_.Width());
    set.height = static_cast<uint32_t>(bounds_.Height());
    set.depth = document_->depth;
    out.resize(rowBytes_ * count);
    if (count == 0 || bounds_.Empty()) return;
    switch (compression_) {
        case Compression::Raw: std::memcpy(out.data(), data_ + rowBytes_ * first, rowBytes_ * count); break;
        case Compression::Rle:
            for (uint32_t i = 0; i < count; ++i) {
                const size_t row = size_t{first} + i;
                const size_t packed = rowStarts_[row + 1] - rowStarts_[row];
                const PackBitsOutcome outcome = UnpackBitsRow(data_ + rowStarts_[row], packed, out.data() + i * rowBytes_, rowBytes_);
                const std::string name = "RLE row " + std::to_string(row);
                switch (outcome.result) {
                    case PackBitsResult::Complete: continue;
                    case PackBitsResult::Short:
                        source.Fail(ReadErrorKind::CorruptCompressedData, name + " decodes to " + ByteCount(outcome.produced) +
                                                                              ", not " + std::to_string(rowBytes_));
                    case PackBitsResult::Long:
                        source.Fail(ReadErrorKind::CorruptCompressedData, name + " decodes to more than " + ByteCount(rowBytes_));
                    default: source.Fail(ReadErrorKind::CorruptCompressedData, name + " runs past its " + ByteCount(packed));
                }
            }
            break;
        default:
            zip_->Read(first, count, out.data(), source);
            if (compression_ == Compression::ZipPrediction) {
                if (set.depth == 8) UndoPrediction8(out.data(), set.width, count);
                if (set.depth == 16) UndoPrediction16(out.data(), set.width, count);
                if (set.depth == 32) UndoPrediction32(out.data(), set.width, count);
            }
            break;
    }
    ToSampleOrder(out, set, count, compression_ == Compression::ZipPrediction);
}

Bounds LayerChannelBounds(const Document& document, const Layer& layer, const ChannelInfo& channel) {
    Source source{document, LayerPlace(layer.index, &layer.name) + ": channel " + std::to_string(channel.id)};
    return ChannelBounds(source, layer, channel);
}

}  // namespace liro::psd
