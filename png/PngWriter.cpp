#include "png/PngWriter.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "png/PngFilters.h"

namespace liro::png {
namespace {

constexpr int kMaxWidth = 1 << 26;
constexpr size_t kSampleBytes = size_t{64} << 10;
constexpr std::array<uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// One band's share of the zlib stream: raw deflate blocks that end on a byte boundary (the last
// band's ends the stream), and the Adler-32 of the filtered bytes they hold. The bytes are held at
// their own size: the bands of a large image that compresses well must not keep deflate's
// worst-case bound each.
struct DeflatedBand {
    std::vector<uint8_t> bytes;
    uLong adler = 1;
    size_t filteredSize = 0;
};

// A raw deflate stream (no zlib header or checksum) that one thread resets for each band.
class BandDeflater {
public:
    BandDeflater(int level, int strategy) {
        if (deflateInit2(&stream_, level, Z_DEFLATED, -15, 8, strategy) != Z_OK)
            throw std::runtime_error("zlib: cannot set up a deflate stream");
    }
    ~BandDeflater() { deflateEnd(&stream_); }
    BandDeflater(const BandDeflater&) = delete;
    BandDeflater& operator=(const BandDeflater&) = delete;

    // Deflates `input` alone into the start of `out`, which grows to the worst-case bound when it
    // is smaller and is otherwise reused as it is; returns the bytes written. Z_FINISH for the last
    // band, else a sync flush, which ends with an empty stored block and so on a byte boundary, no
    // block marked final.
    std::span<const uint8_t> Deflate(std::span<const uint8_t> input, bool last, std::vector<uint8_t>& out) {
        if (deflateReset(&stream_) != Z_OK) throw std::runtime_error("zlib: cannot reset a deflate stream");
        const size_t bound = deflateBound(&stream_, input.size()) + 16;
        if (out.size() < bound) out.resize(bound);
        stream_.next_in = const_cast<Bytef*>(input.data());
        stream_.avail_in = static_cast<uInt>(input.size());
        stream_.next_out = out.data();
        stream_.avail_out = static_cast<uInt>(bound);
        const int result = deflate(&stream_, last ? Z_FINISH : Z_SYNC_FLUSH);
        // The bound leaves room for the flush marker: a full output buffer would mean unflushed bytes.
        if ((last ? result != Z_STREAM_END : result != Z_OK) || stream_.avail_in != 0 || stream_.avail_out == 0)
            throw std::runtime_error("zlib: deflate failed");
        return std::span<const uint8_t>(out.data(), bound - stream_.avail_out);
    }

private:
    z_stream stream_{};
};

// What one thread keeps from band to band.
class BandEncoder {
public:
    BandEncoder(std::span<const uint8_t> image, size_t rowBytes, int height, PngLevel level)
        : image_(image), rowBytes_(rowBytes), height_(height), level_(level), zeroRow_(rowBytes, 0),
          scratch_(rowBytes + 1), runs_(1, Z_RLE) {
        if (level_ == PngLevel::Default) quickMatching_ = std::make_unique<BandDeflater>(1, Z_DEFAULT_STRATEGY);
        if (level_ != PngLevel::Fast)
            thorough_ = std::make_unique<BandDeflater>(level_ == PngLevel::Small ? 9 : 6, Z_DEFAULT_STRATEGY);
    }

    // Runs suit photographs whose filtered rows hardly repeat; zlib's quickest matching (level 1)
    // suits grain that repeats and drawn content. Default deflates the band's first 64 KiB both
    // ways and the whole band the way that made it smaller; content that this shrinks below a
    // fifth (flat colours, shapes, text) deflates quickly at level 6 too, the smaller kept. Small
    // deflates every band with runs and at level 9 and keeps the smaller.
    DeflatedBand Encode(int firstRow, int rows) {
        Filter(firstRow, rows);
        const bool last = firstRow + rows == height_;
        DeflatedBand band;
        band.filteredSize = filtered_.size();
        band.adler = adler32(1, filtered_.data(), static_cast<uInt>(filtered_.size()));
        BandDeflater* first = &runs_;
        if (quickMatching_) {
            const std::span<const uint8_t> sample(filtered_.data(), std::min(filtered_.size(), kSampleBytes));
            const size_t withRuns = runs_.Deflate(sample, true, deflated_).size();
            if (quickMatching_->Deflate(sample, true, alternative_).size() < withRuns) first = quickMatching_.get();
        }
        std::span<const uint8_t> smallest = first->Deflate(filtered_, last, deflated_);
        if (level_ == PngLevel::Small || (level_ == PngLevel::Default && smallest.size() < filtered_.size() / 5)) {
            const std::span<const uint8_t> thorough = thorough_->Deflate(filtered_, last, alternative_);
            if (thorough.size() < smallest.size()) smallest = thorough;
        }
        band.bytes.assign(smallest.begin(), smallest.end());
        return band;
    }

private:
    // The band's rows, each with its filter byte. A band's first row is filtered against the row
    // above it in the image, as a decoder has it; only the deflate blocks start afresh per band.
    void Filter(int firstRow, int rows) {
        filtered_.resize(static_cast<size_t>(rows) * (rowBytes_ + 1));
        for (int i = 0; i < rows; ++i) {
            const int y = firstRow + i;
            const std::span<const uint8_t> row = image_.subspan(static_cast<size_t>(y) * rowBytes_, rowBytes_);
            const std::span<const uint8_t> prior =
                y == 0 ? std::span<const uint8_t>(zeroRow_) : image_.subspan(static_cast<size_t>(y - 1) * rowBytes_, rowBytes_);
            uint8_t* out = filtered_.data() + static_cast<size_t>(i) * (rowBytes_ + 1);
            if (level_ == PngLevel::Fast)
                FilterRow(PngFilter::Up, row, prior, out);
            else
                FilterRowAdaptive(row, prior, out, scratch_.data());
        }
    }

    std::span<const uint8_t> image_;
    size_t rowBytes_;
    int height_;
    PngLevel level_;
    std::vector<uint8_t> zeroRow_, scratch_, filtered_;
    std::vector<uint8_t> deflated_, alternative_;  // deflate's output, at most its bound for one band
    BandDeflater runs_;
    std::unique_ptr<BandDeflater> quickMatching_;  // level 1, for Default
    std::unique_ptr<BandDeflater> thorough_;       // level 6 (Default) or 9 (Small)
};

void PutBigEndian32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Appends a chunk: length, type, the parts of its data one after the other, then the CRC of type
// and data.
void PutChunk(std::vector<uint8_t>& out, const char (&type)[5], std::initializer_list<std::span<const uint8_t>> parts) {
    size_t dataLength = 0;
    for (const std::span<const uint8_t> part : parts) dataLength += part.size();
    PutBigEndian32(out, static_cast<uint32_t>(dataLength));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    for (const std::span<const uint8_t> part : parts) out.insert(out.end(), part.begin(), part.end());
    const size_t length = out.size() - start;
    PutBigEndian32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(length))));
}

}  // namespace

int PngRowsPerBand(int width, size_t bandBytes) {
    const size_t filteredRow = static_cast<size_t>(width) * kPngBytesPerPixel + 1;
    return static_cast<int>(std::max<size_t>(1, std::min<size_t>(bandBytes / filteredRow, INT32_MAX)));
}

std::vector<uint8_t> EncodePng(std::span<const Color32> pixels, int width, int height, const PngOptions& options,
                               const PngParallel& parallel) {
    return EncodePngInBands(pixels, width, height, options, width > 0 ? PngRowsPerBand(width) : 1, parallel);
}

std::vector<uint8_t> EncodePngInBands(std::span<const Color32> pixels, int width, int height, const PngOptions& options,
                                      int rowsPerBand, const PngParallel& parallel) {
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        throw std::invalid_argument("PNG: no pixels, or not width x height of them");
    // A band is at least one row, and its chunk's length must fit the 31 bits PNG allows.
    if (width > kMaxWidth) throw std::invalid_argument("PNG: rows wider than " + std::to_string(kMaxWidth) + " pixels");
    static_assert(sizeof(Color32) == kPngBytesPerPixel);
    const std::span<const uint8_t> image(reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size_bytes());
    const size_t rowBytes = static_cast<size_t>(width) * kPngBytesPerPixel;

    // Each band's chunk (at most deflate's bound of its filtered rows) must fit the 31 bits too.
    if (rowsPerBand < 1 || static_cast<uint64_t>(rowsPerBand) * (rowBytes + 1) > (uint64_t{1} << 30))
        throw std::invalid_argument("PNG: a band holds at least one row and at most 1 GiB of them");
    const int bandCount = (height - 1) / rowsPerBand + 1;
    std::vector<DeflatedBand> bands(bandCount);
    std::atomic<int> nextBand{0};
    std::atomic<bool> failed{false};
    auto work = [&](std::exception_ptr& threadFailure) {
        try {
            BandEncoder encoder(image, rowBytes, height, options.level);
            for (int band = nextBand++; band < bandCount && !failed; band = nextBand++) {
                const int firstRow = band * rowsPerBand;
                bands[band] = encoder.Encode(firstRow, std::min(rowsPerBand, height - firstRow));
            }
        } catch (...) {
            threadFailure = std::current_exception();
            failed = true;
        }
    };
    const int threadCount = std::clamp(options.threads, 1, bandCount);
    std::vector<std::exception_ptr> failures(threadCount);
    if (parallel) {
        parallel(threadCount, [&](int t) { work(failures[static_cast<size_t>(t)]); });
    } else {
        std::vector<std::jthread> helpers;
        for (int t = 1; t < threadCount; ++t) helpers.emplace_back(work, std::ref(failures[t]));
        work(failures[0]);
    }
    for (const std::exception_ptr& threadFailure : failures)
        if (threadFailure) std::rethrow_exception(threadFailure);

    // The zlib stream: header, the bands' blocks in order, the Adler-32 of all filtered bytes.
    const bool small = options.level == PngLevel::Small;
    const std::array<uint8_t, 2> zlibHeader{0x78, static_cast<uint8_t>(small ? 0xda : 0x01)};
    uLong adler = 1;
    size_t total = kSignature.size() + 25 + 12 + zlibHeader.size() + 4;
    for (const PngChunk& chunk : options.chunks) total += chunk.data.size() + 12;
    for (const DeflatedBand& band : bands) {
        adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filteredSize));
        total += band.bytes.size() + 12;
    }
    const std::array<uint8_t, 4> adlerBytes{static_cast<uint8_t>(adler >> 24), static_cast<uint8_t>(adler >> 16),
                                            static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};

    const auto width32 = static_cast<uint32_t>(width), height32 = static_cast<uint32_t>(height);
    const std::array<uint8_t, 13> header{
        static_cast<uint8_t>(width32 >> 24),  static_cast<uint8_t>(width32 >> 16),  static_cast<uint8_t>(width32 >> 8),
        static_cast<uint8_t>(width32),        static_cast<uint8_t>(height32 >> 24), static_cast<uint8_t>(height32 >> 16),
        static_cast<uint8_t>(height32 >> 8),  static_cast<uint8_t>(height32),
        8, 6, 0, 0, 0};  // 8 bits, RGBA, deflate, filter method 0, no interlace
    std::vector<uint8_t> png;
    png.reserve(total);
    for (const uint8_t byte : kSignature) png.push_back(byte);
    PutChunk(png, "IHDR", {header});
    for (const PngChunk& chunk : options.chunks) {
        if (chunk.type.size() != 4) throw std::invalid_argument("PNG: a chunk type is four letters");
        const char type[5] = {chunk.type[0], chunk.type[1], chunk.type[2], chunk.type[3], 0};
        PutChunk(png, type, {chunk.data});
    }
    // One IDAT chunk per band: the first also holds the zlib header, the last the checksum.
    for (int band = 0; band < bandCount; ++band)
        PutChunk(png, "IDAT",
                 {band == 0 ? std::span<const uint8_t>(zlibHeader) : std::span<const uint8_t>(), bands[band].bytes,
                  band + 1 == bandCount ? std::span<const uint8_t>(adlerBytes) : std::span<const uint8_t>()});
    PutChunk(png, "IEND", {});
    return png;
}

}  // namespace liro::png
