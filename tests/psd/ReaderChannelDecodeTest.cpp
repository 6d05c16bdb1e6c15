// DecodeLayerChannel and DecodeComposite on small hand-built channels: each compression's rows
// in, the library's plane out (16-bit little-endian, 32-bit native floats, bitmap rows unpadded),
// and each way the data can be broken with the error it gets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "psd/ChannelDecoder.h"
#include "psd/Document.h"

namespace liro::psd {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies each float's bytes as they lie in memory, so the expected plane follows the host's byte
// order. The cases spell the file's side big-endian instead: 3f 80 00 00 goes in and must come out
// as the host's 1.0f.
Bytes FloatBytes(std::initializer_list<float> values) {
    Bytes bytes;
    for (float value : values) {
        uint8_t raw[4];
        std::memcpy(raw, &value, 4);
        bytes.insert(bytes.end(), raw, raw + 4);
    }
    return bytes;
}

struct ChannelCase {
    // Becomes the gtest parameter name, so it must be unique within the instantiation and hold
    // only letters, digits and underscores.
    const char* what;
    int version;
    uint16_t depth;
    int32_t width, height;
    // Can hold a value outside the enumeration: the cases cast 7 to it to reach the unknown
    // compression error.
    Compression compression;
    // The channel's bytes after its compression code. The code itself is not part of them, since
    // the compression is passed in the field above.
    Bytes data;
    Bytes plane;        // expected, when `error` is empty
    std::string error;  // the problem text after "doc.psd: layer 3 "Sky": channel -1: "
};

// Parameterised over ChannelCase; the plain TEST cases on masks further down use another suite
// instance under the same name, without parameters.
class LayerChannel : public testing::TestWithParam<ChannelCase> {};

// Builds by hand the few document and layer fields that decoding needs, so no file is parsed. An
// empty error string selects the success branch; otherwise the expected plane is ignored and the
// exception text is compared.
TEST_P(LayerChannel, DecodesOrFails) {
    const ChannelCase& c = GetParam();
    Document document;
    document.name = "doc.psd";
    document.version = c.version;
    document.depth = c.depth;
    document.mode = c.depth == 1 ? ColorMode::Bitmap : ColorMode::Rgb;
    // The document consists of this channel alone, so offset 0 with the full data size covers it
    // exactly. A case that is short of data therefore fails on its own contents, not on a range
    // past the end of the file.
    document.bytes = c.data;
    Layer layer;
    layer.index = 3;
    layer.name = "Sky";
    // The order is top, left, bottom, right. The origin is away from zero so that the plane's size
    // has to come from differences: height 2 and width 3 give {10, 20, 12, 23}, which is 2 rows of
    // 3 pixels.
    layer.bounds = Bounds{10, 20, 10 + c.height, 20 + c.width};
    ChannelInfo channel{kTransparencyChannel, c.compression, 0, c.data.size()};
    if (c.error.empty()) {
        EXPECT_EQ(DecodeLayerChannel(document, layer, channel), c.plane);
    } else {
        try {
            DecodeLayerChannel(document, layer, channel);
            // Reached only when decoding returned normally. It records a failure without throwing,
            // so the handler below does not see it.
            ADD_FAILURE() << "no error";
        } catch (const ReadError& error) {
            // The whole text is compared, so the document name, layer index, quoted layer name and
            // channel id are checked along with the problem itself.
            EXPECT_EQ(std::string(error.what()), "doc.psd: layer 3 \"Sky\": channel -1: " + c.error);
        }
    }
}

using enum Compression;
// Serves several cases. The 8-bit one expects 1, 2, 3, 4 from it; the 16-bit one reads the same
// bytes as samples 0x0102 and 0x0304, hence 2, 1, 4, 3 in little-endian order.
const Bytes kZip1234 = {0x78, 0xda, 0x63, 0x64, 0x62, 0x66, 0x01, 0x00, 0x00, 0x18, 0x00, 0x0b};

// In the RLE cases a header below 0x80 copies header + 1 bytes, one above it repeats the next byte
// 257 - header times, and 0x80 does nothing. So 0xfc gives 5 bytes, one too many for a row of 4,
// and header 5 asks for 6 bytes where 2 are left. Deflate expands at most about 1032 to 1, so 8
// bytes stay below 10000 and can be refused before inflating. The zero-width case pairs an unknown
// compression with no error: an empty plane is returned before the compression is judged.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayerChannel,
    testing::Values(
        ChannelCase{"raw8", 1, 8, 2, 2, Raw, {1, 2, 3, 4}, {1, 2, 3, 4}, ""},
        ChannelCase{"raw8_trailing_bytes_ignored", 1, 8, 2, 1, Raw, {1, 2, 3}, {1, 2}, ""},
        ChannelCase{"raw_short", 1, 8, 2, 2, Raw, {1, 2, 3}, {}, "raw data of 3 bytes is short of the 4 bytes the plane needs"},
        ChannelCase{"raw16_little_endian", 1, 16, 2, 1, Raw, {0x12, 0x34, 0xab, 0xcd}, {0x34, 0x12, 0xcd, 0xab}, ""},
        ChannelCase{"raw32_native_float", 1, 32, 2, 1, Raw, {0x3f, 0x80, 0, 0, 0xc0, 0, 0, 0}, FloatBytes({1.0f, -2.0f}), ""},
        // 3-pixel rows 101 and 011, each padded to a byte in the file, then packed: 1010 11(00).
        ChannelCase{"raw1_unpadded", 1, 1, 3, 2, Raw, {0b1010'0000, 0b0110'0000}, {0b1010'1100}, ""},
        ChannelCase{"raw1_spare_bits_clear", 1, 1, 3, 1, Raw, {0b1011'1111}, {0b1010'0000}, ""},
        // 12-pixel rows ABC(F) and 123(F): ABC 123 packed.
        ChannelCase{"raw1_rows_across_bytes", 1, 1, 12, 2, Raw, {0xab, 0xcf, 0x12, 0x3f}, {0xab, 0xc1, 0x23}, ""},
        // Three 5-pixel rows of ones with set padding bits: 15 ones, the 16th bit clear.
        ChannelCase{"raw1_padding_never_reaches_the_next_row", 1, 1, 5, 3, Raw, {0xff, 0xff, 0xff}, {0xff, 0xfe}, ""},
        // Row counts 2 and 5: FD 07 repeats 7 four times; 03 copies four bytes.
        ChannelCase{"rle", 1, 8, 4, 2, Rle, {0, 2, 0, 5, 0xfd, 7, 3, 1, 2, 3, 4}, {7, 7, 7, 7, 1, 2, 3, 4}, ""},
        ChannelCase{"rle_psb_counts", 2, 8, 4, 1, Rle, {0, 0, 0, 2, 0xfd, 7}, {7, 7, 7, 7}, ""},
        ChannelCase{"rle_no_op_header", 1, 8, 4, 1, Rle, {0, 3, 0x80, 0xfd, 7}, {7, 7, 7, 7}, ""},
        ChannelCase{"rle16", 1, 16, 2, 1, Rle, {0, 5, 3, 0x12, 0x34, 0xab, 0xcd}, {0x34, 0x12, 0xcd, 0xab}, ""},
        ChannelCase{"rle_row_short", 1, 8, 4, 2, Rle, {0, 2, 0, 4, 0xfd, 7, 2, 1, 2, 3}, {}, "RLE row 1 decodes to 3 bytes, not 4"},
        ChannelCase{"rle_row_long", 1, 8, 4, 1, Rle, {0, 2, 0xfc, 7}, {}, "RLE row 0 decodes to more than 4 bytes"},
        ChannelCase{"rle_literal_past_row", 1, 8, 4, 1, Rle, {0, 3, 5, 1, 2}, {}, "RLE row 0 runs past its 3 bytes"},
        ChannelCase{"rle_repeat_past_row", 1, 8, 4, 1, Rle, {0, 4, 1, 5, 6, 0xfd}, {}, "RLE row 0 runs past its 4 bytes"},
        ChannelCase{"rle_counts_past_channel", 1, 8, 4, 2, Rle, {0, 2, 0, 50, 0xfd, 7, 3, 1, 2}, {},
                    "RLE row counts add up to 52 bytes, but the channel has 5"},
        ChannelCase{"rle_count_table_cut", 1, 8, 4, 2, Rle, {0, 2, 0}, {},
                    "RLE row counts of 2 rows need 4 bytes, but the data has 3"},
        // A 300-byte row needs at least three 2-byte runs.
        ChannelCase{"rle_row_too_few_bytes", 1, 8, 300, 1, Rle, {0, 2, 0x81, 0}, {},
                    "RLE row 0 has 2 bytes, too few for a row of 300 bytes"},
        ChannelCase{"zip", 1, 8, 2, 2, Zip, kZip1234, {1, 2, 3, 4}, ""},
        ChannelCase{"zip16_little_endian", 1, 16, 2, 1, Zip, kZip1234, {2, 1, 4, 3}, ""},
        ChannelCase{"zip_prediction8", 1, 8, 4, 1, ZipPrediction,
                    {0x78, 0xda, 0x63, 0x64, 0x64, 0x64, 0x04, 0x00, 0x00, 0x0e, 0x00, 0x05}, {1, 2, 3, 4}, ""},
        // Words 0001 0001 FFFF: 1, 2, then 2 + FFFF wraps to 1.
        ChannelCase{"zip_prediction16", 1, 16, 3, 1, ZipPrediction,
                    {0x78, 0xda, 0x63, 0x60, 0x64, 0x60, 0xfc, 0xff, 0x1f, 0x00, 0x03, 0x0b, 0x02, 0x01},
                    {1, 0, 2, 0, 1, 0}, ""},
        // Byte planes 3F 40 | 80 00 | 00 00 | 00 00 as differences 3F 01 40 80 00 00 00 00: 1.0, 2.0.
        ChannelCase{"zip_prediction32", 1, 32, 2, 1, ZipPrediction,
                    {0x78, 0xda, 0xb3, 0x67, 0x74, 0x68, 0x60, 0x00, 0x02, 0x00, 0x06, 0x07, 0x01, 0x01},
                    FloatBytes({1.0f, 2.0f}), ""},
        ChannelCase{"zip_not_zlib", 1, 8, 2, 2, Zip, {0, 1, 2, 3, 4, 5, 6, 7}, {}, "ZIP data is not a valid zlib stream"},
        ChannelCase{"zip_short", 1, 8, 2, 2, Zip, {0x78, 0xda, 0x63, 0x64, 0x62, 0x06, 0x00, 0x00, 0x0d, 0x00, 0x07}, {},
                    "ZIP data inflates to 3 bytes, not 4"},
        ChannelCase{"zip_long", 1, 8, 2, 2, Zip,
                    {0x78, 0xda, 0x63, 0x64, 0x62, 0x66, 0x61, 0x05, 0x00, 0x00, 0x28, 0x00, 0x10}, {},
                    "ZIP data inflates to more than 4 bytes"},
        ChannelCase{"zip_past_deflate_ratio", 1, 8, 100, 100, Zip, {0x78, 0xda, 0, 0, 0, 0, 0, 0}, {},
                    "ZIP data of 8 bytes cannot inflate to the 10000 bytes the plane needs"},
        ChannelCase{"zip_prediction_1bit", 1, 1, 8, 1, ZipPrediction, kZip1234, {},
                    "ZIP with prediction is not defined for 1-bit samples"},
        ChannelCase{"unknown_compression", 1, 8, 2, 2, static_cast<Compression>(7), {1, 2, 3, 4}, {},
                    "compression 7 is not raw (0), RLE (1), ZIP (2) or ZIP with prediction (3)"},
        ChannelCase{"zero_width_is_empty", 1, 8, 0, 5, static_cast<Compression>(7), {}, {}, ""},
        ChannelCase{"zero_height_is_empty", 1, 8, 5, 0, Rle, {}, {}, ""}),
    [](const testing::TestParamInfo<ChannelCase>& info) { return std::string(info.param.what); });

// Version, depth and mode keep their defaults; the tests below count on one byte per sample.
Document MaskDocument() {
    Document document;
    document.name = "doc.psd";
    document.bytes = {1, 2, 3, 4, 5, 6};
    return document;
}

// The three sizes differ, and the data suffices for the largest, so the length of the returned
// plane shows whose bounds were used: 6 bytes for the layer mask, 2 for the user mask, 1 for the
// layer.
TEST(LayerChannel, MaskChannelsTakeTheSizeOfTheirMask) {
    Document document = MaskDocument();
    Layer layer;
    layer.bounds = Bounds{0, 0, 1, 1};
    // Rows 5 to 7 and columns 5 to 8, with the end excluded: 2 rows of 3 pixels, which takes the
    // six bytes exactly.
    layer.layerMask = Mask{.bounds = Bounds{5, 5, 7, 8}};  // 3 x 2
    layer.userMask = Mask{.bounds = Bounds{0, 0, 1, 2}};   // 2 x 1
    EXPECT_EQ(DecodeLayerChannel(document, layer, ChannelInfo{kLayerMaskChannel, Compression::Raw, 0, 6}),
              (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(DecodeLayerChannel(document, layer, ChannelInfo{kUserMaskChannel, Compression::Raw, 0, 6}), (Bytes{1, 2}));
    // A spot channel (-4, say) has the layer's size.
    EXPECT_EQ(DecodeLayerChannel(document, layer, ChannelInfo{-4, Compression::Raw, 0, 6}), (Bytes{1}));
}

// The layer has neither mask, so both mask channels lack a size. Its index and name stay at their
// defaults, which is why the messages read layer 0 with an empty name.
TEST(LayerChannel, FailuresNameTheLayerAndChannel) {
    struct Case {
        ChannelInfo channel;
        const char* error;
        // Compared separately from the text: a missing mask is malformed data, while a range
        // beyond the file counts as truncation.
        ReadErrorKind kind;
    };
    // In the last case offset 2 plus length 10 ends at 12 in a file of 6 bytes. The single byte
    // the 1 x 1 plane needs is present at offset 2, yet the declared range alone makes it fail.
    const Case cases[] = {
        {ChannelInfo{kLayerMaskChannel, Compression::Raw, 0, 6},
         "doc.psd: layer 0 \"\": channel -2: the layer has no mask data to give this mask channel its size",
         ReadErrorKind::Malformed},
        {ChannelInfo{kUserMaskChannel, Compression::Raw, 0, 6},
         "doc.psd: layer 0 \"\": channel -3: the layer has no mask data to give this mask channel its size",
         ReadErrorKind::Malformed},
        {ChannelInfo{0, Compression::Raw, 2, 10},
         "doc.psd: layer 0 \"\": channel 0: channel data of 10 bytes at offset 2 runs past the end of the file (6 bytes)",
         ReadErrorKind::Truncated},
    };
    Document document = MaskDocument();
    Layer layer;
    // One pixel, so channel 0 has a plane to decode and cannot end as an empty one.
    layer.bounds = Bounds{0, 0, 1, 1};
    for (const Case& c : cases) {
        try {
            DecodeLayerChannel(document, layer, c.channel);
            ADD_FAILURE() << "no error for " << c.error;
        } catch (const ReadError& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
            EXPECT_EQ(error.Kind(), c.kind) << c.error;
        }
    }
}

// Like ChannelCase, but with one expected plane for each channel. Each error text starts with its
// own colon, because the test appends it directly to the words "composite image".
struct CompositeCase {
    const char* what;
    uint16_t depth;
    uint16_t channelCount;
    uint32_t width, height;
    Compression compression;
    Bytes data;
    std::vector<Bytes> planes;
    std::string error;  // after "doc.psd: composite image"
};

class Composite : public testing::TestWithParam<CompositeCase> {};

TEST_P(Composite, DecodesOrFails) {
    const CompositeCase& c = GetParam();
    // The version is left at its default, on which the RLE cases depend for row counts of two
    // bytes.
    Document document;
    document.name = "doc.psd";
    document.depth = c.depth;
    document.mode = c.depth == 1 ? ColorMode::Bitmap : ColorMode::Rgb;
    document.channelCount = c.channelCount;
    document.width = c.width;
    document.height = c.height;
    // Puts the two-byte compression code in front of the data, as in a file. The high byte is
    // fixed at 0, so a case can use codes up to 255.
    Bytes bytes{0, static_cast<uint8_t>(c.compression)};
    bytes.insert(bytes.end(), c.data.begin(), c.data.end());
    document.bytes = std::move(bytes);
    // These fields are filled by hand because ReadDocument does not run here. The offset skips the
    // two code bytes and the length leaves them out, so the two must change together with the
    // prefix built above.
    document.compositeCompression = c.compression;
    document.compositeOffset = 2;
    document.compositeLength = c.data.size();
    if (c.error.empty()) {
        // Compares the number of planes as well as their contents.
        EXPECT_EQ(DecodeComposite(document), c.planes);
    } else {
        try {
            DecodeComposite(document);
            ADD_FAILURE() << "no error";
        } catch (const ReadError& error) {
            EXPECT_EQ(std::string(error.what()), "doc.psd: composite image" + c.error);
        }
    }
}

// In the bitmap case, rows c0 and f0 hold four pixels each and pack into the single byte cf. In
// the cut case the counts add up to 2 + 2 + 2 + 3 = 9 but 8 bytes follow, so channel 1 has one
// full row of two. Row numbers in errors restart for each channel: the fourth row in the file is
// row 1 of channel 1, where header 0xfe yields 3 bytes for a row of 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, Composite,
    testing::Values(
        CompositeCase{"raw_planes_one_after_another", 8, 2, 2, 1, Raw, {1, 2, 3, 4}, {{1, 2}, {3, 4}}, ""},
        CompositeCase{"raw_short", 8, 2, 2, 1, Raw, {1, 2, 3}, {}, ": raw data of 3 bytes is short of the 4 bytes the planes need"},
        CompositeCase{"raw_bitmap_each_plane_unpadded", 1, 1, 4, 2, Raw, {0xc0, 0xf0}, {{0xcf}}, ""},
        // All four row counts first (two channels of two rows), then the rows.
        CompositeCase{"rle_counts_of_every_channel_first", 8, 2, 2, 2, Rle,
                      {0, 2, 0, 2, 0, 2, 0, 3, 0xff, 1, 0xff, 2, 0xff, 3, 1, 4, 5}, {{1, 1, 2, 2}, {3, 3, 4, 5}}, ""},
        // Cut short in channel 1's second row.
        CompositeCase{"rle_cut_short", 8, 2, 2, 2, Rle, {0, 2, 0, 2, 0, 2, 0, 3, 0xff, 1, 0xff, 2, 0xff, 3, 1, 4}, {},
                      ": channel 1: RLE data ends after row 1 of 2"},
        CompositeCase{"rle_row_names_its_channel", 8, 2, 2, 2, Rle,
                      {0, 2, 0, 2, 0, 2, 0, 2, 0xff, 1, 0xff, 2, 0xff, 3, 0xfe, 4}, {},
                      ": channel 1: RLE row 1 decodes to more than 2 bytes"},
        CompositeCase{"zip_one_stream_for_every_plane", 8, 2, 1, 2, Zip,
                      {0x78, 0xda, 0x63, 0x64, 0x62, 0x66, 0x01, 0x00, 0x00, 0x18, 0x00, 0x0b}, {{1, 2}, {3, 4}}, ""},
        CompositeCase{"unknown_compression", 8, 1, 1, 1, static_cast<Compression>(9), {0}, {},
                      ": compression 9 is not raw (0), RLE (1), ZIP (2) or ZIP with prediction (3)"}),
    [](const testing::TestParamInfo<CompositeCase>& info) { return std::string(info.param.what); });

// The composite's first planes alone, as the tool takes them: the others' sizes are checked, their
// rows never decoded (here channel 1's second row is broken), and each compression gives the same
// planes as decoding them all.
TEST(CompositePrefix, OnlyTheWantedPlanesAreDecoded) {
    struct Case {
        const char* what;
        Compression compression;
        Bytes data;
    };
    // Each data set describes two channels. In the RLE one, the last row's header 0xfe repeats its
    // byte three times in a row of two, which stays unnoticed unless channel 1 is decoded.
    const Case cases[] = {
        {"raw", Raw, {1, 1, 2, 2, 3, 3, 4, 5}},
        {"rle", Rle, {0, 2, 0, 2, 0, 2, 0, 2, 0xff, 1, 0xff, 2, 0xff, 3, 0xfe, 4}},
        {"zip", Zip, {0x78, 0xda, 0x63, 0x64, 0x62, 0x66, 0x01, 0x00, 0x00, 0x18, 0x00, 0x0b}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document document;
        document.name = "doc.psd";
        document.channelCount = 2;
        document.width = 2;
        // The ZIP stream holds 4 bytes, enough for two planes of 2 x 1; the other two cases
        // describe planes of 2 x 2.
        document.height = c.compression == Zip ? 1 : 2;
        Bytes bytes{0, static_cast<uint8_t>(c.compression)};
        bytes.insert(bytes.end(), c.data.begin(), c.data.end());
        document.bytes = std::move(bytes);
        document.compositeCompression = c.compression;
        document.compositeOffset = 2;
        document.compositeLength = c.data.size();
        // The second argument is how many planes to decode, counted from the first channel.
        const std::vector<Bytes> first = DecodeComposite(document, 1);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0], (c.compression == Zip ? Bytes{1, 2} : Bytes{1, 1, 2, 2}));
        // The throw proves that the RLE data really is broken, so the successful call above must
        // have skipped channel 1's rows. For the other compressions, asking for 5 planes of a
        // 2-channel composite gives the same result as asking for them all.
        if (c.compression == Rle) EXPECT_THROW(DecodeComposite(document), ReadError);
        else EXPECT_EQ(DecodeComposite(document, 5), DecodeComposite(document));
    }
    // The sizes of the planes not decoded are still checked.
    Document cut;
    cut.name = "doc.psd";
    cut.channelCount = 2;
    cut.width = cut.height = 2;
    // Two code bytes, then five bytes of data where two planes of 2 x 2 need eight.
    cut.bytes = {0, 0, 1, 2, 3, 4, 5};
    cut.compositeOffset = 2;
    cut.compositeLength = 5;
    // The one wanted plane needs 4 bytes and they are present, so the error can come only from
    // checking the size of the whole composite.
    EXPECT_THROW(DecodeComposite(cut, 1), ReadError);
}

}  // namespace
}  // namespace liro::psd
