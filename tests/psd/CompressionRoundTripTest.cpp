// Planes written by the test writer with each compression, read back through the reader, and
// compared with the planes the library expects: 16-bit little-endian, 32-bit native floats, bitmap
// rows as unpadded bit strings.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "PsdWriter.h"
#include "psd/ChannelDecoder.h"
#include "psd/Document.h"

namespace liro::test {
namespace {

using psd::Compression;

// Reversing a sample's bytes gives the machine's order on a little-endian machine only.
static_assert(std::endian::native == std::endian::little);

// A plane in the file's order whose rows mix long runs and changing bytes, so that RLE rows hold
// repeats and literals: the left third of each row is one value, the rest varies.
std::vector<uint8_t> FilePlane(uint32_t width, uint32_t height, uint16_t depth, int seed) {
    // FileRowBytes gives the padded row length, so a bitmap 13 pixels wide takes 2 bytes a row.
    // The buffer starts zeroed, which the 1-bit branch below needs, because it sets bits and never
    // clears one.
    const uint64_t rowBytes = FileRowBytes(width, depth);
    std::vector<uint8_t> plane(rowBytes * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t varying = (x * 37u + y * 101u + static_cast<uint32_t>(seed) * 59u) * 2654435761u >> 7;
            // At width 13 the run covers x from 0 to 3, at width 300 from 0 to 99; below width 3
            // the division gives 0 and the row has no run. Adding y changes the run from row to
            // row, which helps a row read from the wrong place to show.
            const uint32_t value = x < width / 3 ? static_cast<uint32_t>(seed) * 17u + y : varying;
            uint8_t* row = plane.data() + y * rowBytes;
            switch (depth) {
                case 1:
                    // Pixels fill a byte from its highest bit: x = 10 goes to byte 1 with the mask
                    // 0x80 >> 2, which is 0x20.
                    if (value & 1) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                    break;
                case 8:
                    row[x] = static_cast<uint8_t>(value);
                    break;
                case 16:
                    row[2 * x] = static_cast<uint8_t>(value >> 8);
                    row[2 * x + 1] = static_cast<uint8_t>(value);
                    break;
                case 32: {
                    // The remainder keeps the float between 0 and 1 inclusive. A value of 999
                    // gives 1.0f, whose bits 0x3F800000 are stored from the high byte down as 3F
                    // 80 00 00.
                    const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(value % 1000) / 999.0f);
                    for (int byte = 0; byte < 4; ++byte)
                        row[4 * x + byte] = static_cast<uint8_t>(bits >> (24 - 8 * byte));
                    break;
                }
            }
        }
    }
    return plane;
}

// The same plane as the library reads it.
std::vector<uint8_t> LibraryPlane(const std::vector<uint8_t>& filePlane, uint32_t width, uint32_t height,
                                  uint16_t depth) {
    if (depth == 8) return filePlane;
    if (depth == 16 || depth == 32) {
        // Bytes change places within a sample while the samples keep their positions: at 16 bits
        // the file's 12 34 becomes 34 12. The plane's size must be a multiple of the sample size,
        // since each step reads a whole sample.
        const int sampleBytes = depth / 8;
        std::vector<uint8_t> plane(filePlane.size());
        for (size_t i = 0; i < filePlane.size(); i += sampleBytes)
            for (int byte = 0; byte < sampleBytes; ++byte) plane[i + byte] = filePlane[i + sampleBytes - 1 - byte];
        return plane;
    }
    // A depth other than 8, 16 or 32 ends up here and is treated as 1 bit.
    const uint64_t fileRowBytes = FileRowBytes(width, 1);
    // The size is rounded up once for the whole plane, not once a row. Three rows of 13 pixels are
    // 39 bits, so 5 bytes here against 6 in the file.
    std::vector<uint8_t> plane((uint64_t{width} * height + 7) / 8);
    // Runs on across rows without a reset, which is what drops the padding: at width 13 the second
    // row begins at bit 13, in byte 1 with the mask 0x04.
    uint64_t bit = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x, ++bit)
            if (filePlane[y * fileRowBytes + x / 8] & (0x80 >> (x % 8)))
                plane[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    return plane;
}

// One parameter set for both round-trip suites. The version is 1 for PSD and 2 for PSB; width and
// height are those of the layer in LayerRoundTrip and of the whole canvas in BitmapRoundTrip.
struct RoundTripCase {
    int version;
    uint16_t depth;
    Compression compression;
    uint32_t width;
    uint32_t height;
};

std::string CaseName(const testing::TestParamInfo<RoundTripCase>& info) {
    const RoundTripCase& c = info.param;
    // Indexed by the enum's value, so the order must stay raw 0, RLE 1, ZIP 2, ZIP with prediction
    // 3. A further compression needs an entry here, or the lookup reads past the array.
    static const char* const kCompression[] = {"Raw", "Rle", "Zip", "ZipPrediction"};
    // GoogleTest needs names that are unique within a suite and made of letters, digits and
    // underscores. All five fields go in for that reason, as in Psb_16bit_ZipPrediction_300x3.
    return std::string(c.version == 2 ? "Psb" : "Psd") + "_" + std::to_string(c.depth) + "bit_" +
           kCompression[static_cast<int>(c.compression)] + "_" + std::to_string(c.width) + "x" +
           std::to_string(c.height);
}

std::vector<RoundTripCase> LayerCases() {
    std::vector<RoundTripCase> cases;
    for (int version : {1, 2})
        for (uint16_t depth : {8, 16, 32})
            for (Compression compression :
                 {Compression::Raw, Compression::Rle, Compression::Zip, Compression::ZipPrediction}) {
                cases.push_back({version, depth, compression, 13, 5});
                // 300 samples a row: PackBits needs several repeats and literals of at most 128 bytes.
                cases.push_back({version, depth, compression, 300, 3});
            }
    return cases;
}

// An RGB layer with transparency at (2, 3), and the composite, both with the case's compression.
class LayerRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(LayerRoundTrip, DecodedPlanesEqualTheWrittenOnes) {
    const RoundTripCase& c = GetParam();
    PsdDocumentPlan plan;
    plan.version = c.version;
    plan.depth = c.depth;
    // The canvas leaves a margin around the layer: 2 rows above and below, 3 columns to the left
    // and 2 to the right. Layer and composite planes therefore differ in size, and a mix-up of the
    // two rectangles fails the comparison.
    plan.width = c.width + 5;
    plan.height = c.height + 4;
    plan.channelCount = 3;
    // At 16 and 32 bits the layers go into a depth block such as Lr16 instead of the plain layer
    // information, so the cases take the reader through both places.
    plan.layersInDepthBlock = c.depth != 8;
    PsdLayerPlan layer;
    layer.bounds = {2, 3, 2 + static_cast<int32_t>(c.height), 3 + static_cast<int32_t>(c.width)};
    layer.name = "Layer";
    // The seeds id + 2 run from 1 to 4 and the composite's from 10 to 12. No two planes share a
    // seed, so that a swapped channel shows.
    for (int16_t id : {-1, 0, 1, 2})
        layer.channels.push_back({id, FilePlane(c.width, c.height, c.depth, id + 2), c.compression, {}});
    // push_back stores a copy, so `layer` keeps its planes for the comparison below.
    plan.layers.push_back(layer);
    for (int channel = 0; channel < 3; ++channel)
        plan.composite.push_back(FilePlane(plan.width, plan.height, c.depth, 10 + channel));
    plan.compositeCompression = c.compression;

    const psd::Document document = psd::ReadDocument(WritePsd(plan), "round-trip.psd");
    ASSERT_EQ(document.layers.size(), 1u);
    const psd::Layer& read = document.layers[0];
    ASSERT_EQ(read.channels.size(), 4u);
    for (size_t i = 0; i < read.channels.size(); ++i) {
        SCOPED_TRACE("channel " + std::to_string(read.channels[i].id));
        EXPECT_EQ(read.channels[i].compression, c.compression);
        EXPECT_EQ(psd::DecodeLayerChannel(document, read, read.channels[i]),
                  LibraryPlane(layer.channels[i].plane, c.width, c.height, c.depth));
    }
    const std::vector<std::vector<uint8_t>> composite = psd::DecodeComposite(document);
    ASSERT_EQ(composite.size(), 3u);
    for (size_t channel = 0; channel < 3; ++channel)
        EXPECT_EQ(composite[channel], LibraryPlane(plan.composite[channel], plan.width, plan.height, c.depth))
            << "composite channel " << channel;
}

INSTANTIATE_TEST_SUITE_P(Compressions, LayerRoundTrip, testing::ValuesIn(LayerCases()), CaseName);

std::vector<RoundTripCase> BitmapCases() {
    std::vector<RoundTripCase> cases;
    // Widths 1 and 7 leave a partial byte, 8 fills one exactly, 13 spills into a second, and 1030
    // needs 129 bytes a row, one more than a single PackBits run can hold.
    for (int version : {1, 2})
        for (Compression compression : {Compression::Raw, Compression::Rle, Compression::Zip})
            for (uint32_t width : {1u, 7u, 8u, 13u, 1030u}) cases.push_back({version, 1, compression, width, 3});
    return cases;
}

// Bitmap rows are padded to a byte in the file and packed end to end for the library.
class BitmapRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(BitmapRoundTrip, CompositeRowsArePackedWithoutPadding) {
    const RoundTripCase& c = GetParam();
    PsdDocumentPlan plan;
    plan.version = c.version;
    plan.depth = 1;
    plan.mode = psd::ColorMode::Bitmap;
    plan.channelCount = 1;
    plan.width = c.width;
    plan.height = c.height;
    plan.composite = {FilePlane(c.width, c.height, 1, 3)};
    plan.compositeCompression = c.compression;

    const psd::Document document = psd::ReadDocument(WritePsd(plan), "bitmap.psd");
    const std::vector<std::vector<uint8_t>> composite = psd::DecodeComposite(document);
    ASSERT_EQ(composite.size(), 1u);
    // At width 1 the file holds 3 bytes, one a row with a single used bit, while the expected
    // plane is one byte with its top 3 bits in use.
    EXPECT_EQ(composite[0], LibraryPlane(plan.composite[0], c.width, c.height, 1));
}

INSTANTIATE_TEST_SUITE_P(Compressions, BitmapRoundTrip, testing::ValuesIn(BitmapCases()), CaseName);

// RLE rows written by hand, one row each, covering every PackBits header: literals (0..127),
// repeats (-1..-127) and the -128 no-op, which is skipped without reading a byte after it.
struct RleRowCase {
    const char* name;
    int version;
    std::vector<uint8_t> row;       // the packed row
    std::vector<uint8_t> expected;  // what it unpacks to; its size is the layer's width
};

std::vector<uint8_t> Repeated(size_t count, uint8_t value) { return std::vector<uint8_t>(count, value); }

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const std::vector<uint8_t>& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<uint8_t> Ascending(size_t count, uint8_t first) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// A header n from 0 to 127 copies n + 1 bytes, and a negative one repeats the next byte 1 - n
// times. In the first row 02 copies a b c, FD is -3 and gives four x, 80 does nothing, and 00
// copies z. If the no-op took a byte with it, the 00 would be lost and z would be read as a
// header.
const RleRowCase kRleRows[] = {
    {"LiteralRepeatNoOpLiteral",
     1,
     {0x02, 'a', 'b', 'c', 0xFD, 'x', 0x80, 0x00, 'z'},
     {'a', 'b', 'c', 'x', 'x', 'x', 'x', 'z'}},
    {"NoOpFirstAndLast", 1, {0x80, 0xFF, 7, 0x80}, {7, 7}},
    {"LongestLiteralAndRepeat", 1, Join({{0x7F}, Ascending(128, 0), {0x81, 9}}),
     Join({Ascending(128, 0), Repeated(128, 9)})},
    {"SingleByteLiteralAndShortestRepeat", 1, {0x00, 5, 0xFF, 6}, {5, 6, 6}},
    {"FourByteCountsInPsb", 2, {0x01, 1, 2, 0x80, 0xFE, 3}, {1, 2, 3, 3, 3}},
};

class RleRow : public testing::TestWithParam<RleRowCase> {};

TEST_P(RleRow, UnpacksToTheExpectedBytes) {
    const RleRowCase& c = GetParam();
    PsdDocumentPlan plan;
    plan.version = c.version;
    plan.mode = psd::ColorMode::Grayscale;
    plan.channelCount = 1;
    plan.width = static_cast<uint32_t>(c.expected.size());
    plan.height = 1;
    // The count table comes before the packed data. One row means one count, 2 bytes in PSD and 4
    // in PSB, so the first case starts with 00 09.
    std::vector<uint8_t> encoded(c.version == 2 ? 4 : 2);
    PutBigEndian(encoded, 0, c.row.size(), static_cast<int>(encoded.size()));
    encoded.insert(encoded.end(), c.row.begin(), c.row.end());
    PsdLayerPlan layer;
    layer.bounds = {0, 0, 1, static_cast<int32_t>(c.expected.size())};
    layer.name = "hand";
    // The plane is left empty and `encoded` supplies the bytes, so the writer's own PackBits
    // encoder has no part in this test.
    layer.channels.push_back({0, {}, Compression::Rle, encoded});
    plan.layers.push_back(layer);
    plan.composite = {c.expected};
    plan.compositeCompression = Compression::Rle;
    // A composite of one channel and one row is laid out like the layer's channel, a count and
    // then the row, so the same bytes serve both decoders.
    plan.compositeEncoded = encoded;

    const psd::Document document = psd::ReadDocument(WritePsd(plan), "hand.psd");
    ASSERT_EQ(document.layers.size(), 1u);
    EXPECT_EQ(psd::DecodeLayerChannel(document, document.layers[0], document.layers[0].channels[0]), c.expected);
    EXPECT_EQ(psd::DecodeComposite(document), std::vector<std::vector<uint8_t>>{c.expected});
}

INSTANTIATE_TEST_SUITE_P(PackBits, RleRow, testing::ValuesIn(kRleRows),
                         [](const testing::TestParamInfo<RleRowCase>& info) { return info.param.name; });

// The writer's own PackBits encoder splits runs at 128 bytes, so the wide round trips above
// reach the reader with several runs of each kind per row.
struct PackBitsCase {
    const char* name;
    std::vector<uint8_t> row;
    std::vector<uint8_t> packed;
};

// A run of 130 becomes 128 copies (81 is -127) and 2 copies (FF is -1); 130 literals become 7F
// with 128 bytes and 01 with the last 2.
const PackBitsCase kPackBits[] = {
    {"RepeatOf130SplitsAt128", Repeated(130, 4), {0x81, 4, 0xFF, 4}},
    {"LiteralOf130SplitsAt128", Ascending(130, 0), Join({{0x7F}, Ascending(128, 0), {0x01, 128, 129}})},
    {"LiteralEndsBeforeAPair", {1, 2, 3, 3, 3}, {0x01, 1, 2, 0xFE, 3}},
};

class PackBitsEncoder : public testing::TestWithParam<PackBitsCase> {};

TEST_P(PackBitsEncoder, PacksTheRow) {
    const PackBitsCase& c = GetParam();
    // PackBits allows several encodings of one row, and a round trip accepts each of them.
    // Comparing the packed bytes pins down where this encoder splits.
    EXPECT_EQ(PackBitsRow(c.row.data(), c.row.size()), c.packed);
}

INSTANTIATE_TEST_SUITE_P(Writer, PackBitsEncoder, testing::ValuesIn(kPackBits),
                         [](const testing::TestParamInfo<PackBitsCase>& info) { return info.param.name; });

}  // namespace
}  // namespace liro::test
