// A channel opened for its rows: every band, read in any order and from several threads, equals
// those rows of the whole plane DecodeLayerChannel gives, for each compression and depth; damaged
// data fails as decoding the whole plane would say.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "PsdWriter.h"
#include "psd/ChannelDecoder.h"
#include "psd/Document.h"

namespace liro::test {
namespace {

using psd::Compression;

// A plane in the file's order with runs and changing bytes.
std::vector<uint8_t> Plane(uint32_t width, uint32_t height, uint16_t depth) {
    std::vector<uint8_t> plane(FileRowBytes(width, depth) * height);
    // Of every seven bytes, three are 40 and four come from the multiplied index, so run-length
    // coding meets both repeats and literals, and a band taken from the wrong rows is unlikely to
    // match.
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<uint8_t>(i % 7 < 3 ? 40 : (i * 2654435761u) >> 13);
    // 0x3f as the leading byte of each big-endian sample keeps the floats between 0.5 and just
    // under 2, so none is a NaN or an infinity.
    if (depth == 32)  // floats that are numbers: a zero top byte every four
        for (size_t i = 0; i < plane.size(); i += 4) plane[i] = 0x3f;
    return plane;
}

// Writes a document holding one layer with one channel and reads it back, so the tests work on
// parsed data. The layer starts at row 3, column 5, while the tests count rows from 0: row numbers
// are relative to the layer, not to the canvas.
psd::Document OneLayer(uint32_t width, uint32_t height, uint16_t depth, Compression compression) {
    PsdDocumentPlan plan;
    plan.width = width;
    plan.height = height;
    plan.depth = depth;
    plan.mode = depth == 1 ? psd::ColorMode::Bitmap : psd::ColorMode::Grayscale;
    plan.channelCount = 1;
    PsdLayerPlan layer;
    layer.bounds = psd::Bounds{3, 5, 3 + static_cast<int32_t>(height), 5 + static_cast<int32_t>(width)};
    layer.channels.push_back(PsdChannelPlan{0, Plane(width, height, depth), compression});
    plan.layers.push_back(layer);
    plan.composite.assign(1, std::vector<uint8_t>(FileRowBytes(width, depth) * height, 0));
    return psd::ReadDocument(WritePsd(plan), "rows.psd");
}

struct RowsCase {
    Compression compression;
    uint16_t depth;
};

class ChannelRowsTest : public testing::TestWithParam<RowsCase> {};

// The compression's numeric value indexes the table, so the names must stay in the enum's order.
// {Rle, 16} becomes "rle16"; GoogleTest needs these names to be unique.
std::string CaseName(const testing::TestParamInfo<RowsCase>& info) {
    static const char* const names[] = {"raw", "rle", "zip", "zipPrediction"};
    return std::string(names[static_cast<int>(info.param.compression)]) + std::to_string(info.param.depth);
}

TEST_P(ChannelRowsTest, EveryBandIsThoseRowsOfTheWholePlane) {
    // 37 is no multiple of 8, so 1-bit rows start in the middle of a byte: row 1 begins at bit 37,
    // which is byte 4, bit 5.
    const uint32_t width = 37, height = 300;
    const psd::Document document = OneLayer(width, height, GetParam().depth, GetParam().compression);
    const psd::Layer& layer = document.layers.at(0);
    const std::vector<uint8_t> whole = psd::DecodeLayerChannel(document, layer, layer.channels.at(0));
    const psd::ChannelRows rows(document, layer, layer.channels.at(0));
    // A band's own plane: the whole plane's rows, for 1-bit rows its own bit string.
    auto expected = [&](uint32_t first, uint32_t count) {
        if (GetParam().depth != 1) {
            const size_t rowBytes = size_t{width} * GetParam().depth / 8;
            return std::vector<uint8_t>(whole.begin() + first * rowBytes, whole.begin() + (first + count) * rowBytes);
        }
        // The size is rounded up to whole bytes and the spare bits stay 0. Seven rows make 259
        // bits in 33 bytes, and the comparison also requires the last 5 bits of such a band to be
        // 0.
        std::vector<uint8_t> bits((size_t{width} * count + 7) / 8, 0);
        for (size_t bit = 0; bit < size_t{width} * count; ++bit) {
            // In the whole plane 1-bit rows follow each other without padding, highest bit first.
            // Row 7 starts at bit 259: byte 32, mask 0x10.
            const size_t from = size_t{first} * width + bit;
            if (whole[from / 8] & (0x80 >> (from % 8))) bits[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
        }
        return bits;
    };
    // In order, backwards (a ZIP stream starts again), and at random from four threads.
    std::vector<uint8_t> band;
    for (uint32_t first = 0; first < height; first += 7) {
        // 300 rows are 42 bands of 7 and a last one of 6, so the shared buffer must also shrink to
        // the size of the band.
        const uint32_t count = std::min(7u, height - first);
        rows.Read(first, count, band);
        ASSERT_EQ(band, expected(first, count)) << first;
    }
    // The test comes before the decrement, so the body sees 299 down to 0 and the unsigned counter
    // ends the loop without being used after it wraps.
    for (uint32_t first = height; first-- > 0;) {
        rows.Read(first, 1, band);
        ASSERT_EQ(band, expected(first, 1)) << first;
    }
    std::vector<std::thread> readers;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            // Seeding with the thread's number gives each thread its own sequence, the same in
            // every run. All four share one ChannelRows, but each has its own buffer and its own
            // slot in wrong, so the test needs no lock.
            std::mt19937 random(static_cast<unsigned>(t));
            std::vector<uint8_t> mine;
            for (int i = 0; i < 200; ++i) {
                // The count is capped by the rows left: from row 290 it is 1 to 10, from row 299
                // exactly 1, so no band passes the end.
                const uint32_t first = random() % height, count = 1 + random() % std::min(20u, height - first);
                rows.Read(first, count, mine);
                wrong[t] += mine != expected(first, count);
            }
        });
    // The threads use locals of this test by reference and write to wrong, so all must finish
    // before it is checked.
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

INSTANTIATE_TEST_SUITE_P(Compressions, ChannelRowsTest,
                         testing::Values(RowsCase{Compression::Raw, 8}, RowsCase{Compression::Rle, 8},
                                         RowsCase{Compression::Rle, 16}, RowsCase{Compression::Rle, 1},
                                         RowsCase{Compression::Zip, 8}, RowsCase{Compression::Zip, 32},
                                         RowsCase{Compression::Zip, 1}, RowsCase{Compression::ZipPrediction, 8},
                                         RowsCase{Compression::ZipPrediction, 16}, RowsCase{Compression::ZipPrediction, 32},
                                         RowsCase{Compression::Raw, 32}),
                         CaseName);

// A ZIP plane larger than the rows its inflater keeps: a band above them starts the stream again.
TEST(ChannelRows, ZipBandsAboveTheKeptRowsStartTheStreamAgain) {
    const uint32_t width = 20000, height = 200;  // rows of 40000 bytes: the inflater keeps 64
    const psd::Document document = OneLayer(width, height, 16, Compression::Zip);
    const psd::Layer& layer = document.layers.at(0);
    const std::vector<uint8_t> whole = psd::DecodeLayerChannel(document, layer, layer.channels.at(0));
    const psd::ChannelRows rows(document, layer, layer.channels.at(0));
    std::vector<uint8_t> band;
    // With 64 rows kept, 0 after 190 and 10 after 150 lie above what is held and force a restart;
    // 150 and 100 are reached by reading on.
    for (const uint32_t first : {190u, 0u, 150u, 10u, 100u}) {
        rows.Read(first, 10, band);
        EXPECT_TRUE(std::equal(band.begin(), band.end(), whole.begin() + size_t{first} * width * 2)) << first;
    }
}

// A ZIP stream cut short, one broken and one with more data than the plane: the band that reaches
// the damage fails with the whole plane's message.
TEST(ChannelRows, DamagedZipFailsAsTheWholePlaneWould) {
    const uint32_t width = 64, height = 64;
    const std::vector<uint8_t> plane = Plane(width, height, 8);
    std::vector<uint8_t> longer = plane;
    // All 4096 bytes of the plane still decode correctly here; only a check for data after the
    // last row can notice the extra 100.
    longer.insert(longer.end(), 100, 7);
    const std::vector<uint8_t> full = ZlibCompress(plane);
    const struct {
        const char* what;
        std::vector<uint8_t> stream;
    } cases[] = {
        {"short", ZlibCompress(std::vector<uint8_t>(plane.begin(), plane.begin() + 1000))},
        {"broken", [&] {
             std::vector<uint8_t> broken = full;
             // The length and the first half are kept, so the stream starts normally and the
             // damage lies further in.
             for (size_t i = full.size() / 2; i < full.size(); ++i) broken[i] = 0xff;
             return broken;
         }()},
        {"long", ZlibCompress(longer)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PsdDocumentPlan plan;
        plan.width = width;
        plan.height = height;
        plan.mode = psd::ColorMode::Grayscale;
        plan.channelCount = 1;
        PsdLayerPlan layer;
        layer.bounds = psd::Bounds{0, 0, static_cast<int32_t>(height), static_cast<int32_t>(width)};
        // The samples stay empty and the prepared stream is passed instead, because OneLayer takes
        // only a compression and has no way to pass a damaged stream.
        layer.channels.push_back(PsdChannelPlan{0, {}, Compression::Zip, c.stream});
        plan.layers.push_back(layer);
        plan.composite.assign(1, std::vector<uint8_t>(width * height, 0));
        const psd::Document document = psd::ReadDocument(WritePsd(plan), "zip.psd");
        const psd::Layer& read = document.layers.at(0);
        std::string whole;
        try {
            psd::DecodeLayerChannel(document, read, read.channels.at(0));
        } catch (const psd::ReadError& error) {
            whole = error.what();
        }
        // Without this check, two decodes that both succeed would leave two empty strings and
        // compare as equal.
        ASSERT_FALSE(whole.empty());
        std::string banded;
        try {
            // Construction is inside the try as well, so the damage may be reported there or by a
            // read. The four bands cover all 64 rows, which the overlong stream needs, as its
            // fault shows only at the end.
            const psd::ChannelRows rows(document, read, read.channels.at(0));
            std::vector<uint8_t> band;
            for (uint32_t first = 0; first < height; first += 16) rows.Read(first, 16, band);
        } catch (const psd::ReadError& error) {
            banded = error.what();
        }
        EXPECT_EQ(banded, whole);
    }
}

}  // namespace
}  // namespace liro::test
