// The reader on the sample documents: what the header, the layer records, the masks and the
// additional information say, compared with what the files hold (read by hand with a hex dump).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "SampleDocuments.h"
#include "psd/Document.h"

namespace liro::psd {
namespace {

using test::ReadSample;

// Reads sample documents from disk through ReadSample and compares the parsed Document with values
// written into tables. Three parameterised tests share one pattern: a row names a file, and for
// layers and masks an index into its layers, and the test checks the fields of that one part. Each
// test reads its file afresh, so no state passes between rows. Plain tests after them check where
// channel data lies, how the layers of deep documents are compressed, and the error for a file
// that cannot be opened.
struct HeaderCase {
    const char* file;
    int version;
    uint16_t channelCount;
    uint32_t width, height;
    uint16_t depth;
    ColorMode mode;
    // Counts entries in document.layers, where group records and dividers have places of their own
    // beside the pixel layers.
    size_t layerCount;
    bool compositeHasTransparency;
    Compression compositeCompression;
    // Only the length is compared, not the content. The indexed sample's 768 bytes are a palette
    // of 256 colors with 3 components each.
    size_t colorModeDataBytes;
};

class SampleHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(SampleHeader, MatchesTheFile) {
    const HeaderCase& expected = GetParam();
    Document document = ReadSample(expected.file);
    EXPECT_EQ(document.version, expected.version);
    EXPECT_EQ(document.channelCount, expected.channelCount);
    EXPECT_EQ(document.width, expected.width);
    EXPECT_EQ(document.height, expected.height);
    EXPECT_EQ(document.depth, expected.depth);
    EXPECT_EQ(document.mode, expected.mode);
    EXPECT_EQ(document.layers.size(), expected.layerCount);
    EXPECT_EQ(document.compositeHasTransparency, expected.compositeHasTransparency);
    EXPECT_EQ(document.compositeCompression, expected.compositeCompression);
    EXPECT_EQ(document.colorModeData.size(), expected.colorModeDataBytes);
    // The composite is the last section, so its data must end exactly where the file does; a wrong
    // length in any earlier section would shift its start.
    EXPECT_EQ(document.compositeOffset + document.compositeLength, document.bytes.size());
}

using enum ColorMode;
using enum Compression;
// The two samples with four channels in Rgb mode differ in compositeHasTransparency, so the
// channel count alone does not decide that flag. The 16bit5x5 pair must agree in everything but
// the version. Without a name generator gtest numbers the rows, so a row put in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Samples, SampleHeader,
    testing::Values(HeaderCase{"0layers.psd", 1, 3, 1600, 1200, 8, Rgb, 0, false, Rle, 0},
                    HeaderCase{"16bit5x5.psb", 2, 3, 5, 5, 16, Rgb, 3, false, Raw, 0},
                    HeaderCase{"16bit5x5.psd", 1, 3, 5, 5, 16, Rgb, 3, false, Raw, 0},
                    HeaderCase{"1layer.psd", 1, 3, 101, 55, 8, Rgb, 1, false, Rle, 0},
                    HeaderCase{"2layers.psb", 2, 3, 101, 55, 8, Rgb, 2, false, Rle, 0},
                    HeaderCase{"32bit5x5.psd", 1, 3, 5, 5, 32, Rgb, 3, false, Raw, 74},
                    HeaderCase{"colormodes-4x4_16bit_cmyk.psd", 1, 4, 4, 4, 16, Cmyk, 2, false, Raw, 0},
                    HeaderCase{"colormodes-4x4_16bit_multichannel.psd", 1, 3, 4, 4, 16, Multichannel, 0, false, Raw, 0},
                    HeaderCase{"colormodes-4x4_1bit_bitmap.psd", 1, 1, 4, 4, 1, Bitmap, 0, false, Raw, 0},
                    HeaderCase{"colormodes-4x4_32bit_grayscale.psd", 1, 1, 4, 4, 32, Grayscale, 2, false, Raw, 112},
                    HeaderCase{"colormodes-4x4_8bit_duotone.psd", 1, 1, 4, 4, 8, Duotone, 2, false, Raw, 524},
                    HeaderCase{"colormodes-4x4_8bit_index_color.psd", 1, 1, 4, 4, 8, Indexed, 0, false, Raw, 768},
                    HeaderCase{"colormodes-4x4_8bit_lab.psd", 1, 3, 4, 4, 8, Lab, 2, false, Raw, 0},
                    HeaderCase{"colormodes-4x4_8bit_rgba.psd", 1, 4, 4, 4, 8, Rgb, 2, false, Raw, 0},
                    HeaderCase{"transparentbg-gimp.psd", 1, 4, 40, 40, 8, Rgb, 1, true, Rle, 0}));

struct LayerCase {
    const char* file;
    // Position from the bottom of the stack, 0 for the lowest record.
    int index;
    const char* name;
    // In the order top, left, bottom, right, with the last two exclusive: {4, 8, 50, 93} is 46
    // rows of 85 pixels.
    Bounds bounds;
    bool visible;
    SectionKind section;
    const char* group;
    const char* blendMode;
    uint8_t opacity;
    // In record order, which the test compares too. 0 and up are color channels, -1 is
    // transparency and -2 the layer mask.
    std::vector<int16_t> channelIds;
};

class SampleLayer : public testing::TestWithParam<LayerCase> {};

TEST_P(SampleLayer, MatchesItsRecord) {
    const LayerCase& expected = GetParam();
    Document document = ReadSample(expected.file);
    // Must stop the test here, since the operator[] below does not check its range. The cast also
    // turns a negative index into a huge one, which fails as well.
    ASSERT_LT(static_cast<size_t>(expected.index), document.layers.size());
    const Layer& layer = document.layers[expected.index];
    EXPECT_EQ(layer.index, expected.index);
    EXPECT_EQ(layer.name, expected.name);
    EXPECT_EQ(layer.bounds.top, expected.bounds.top);
    EXPECT_EQ(layer.bounds.left, expected.bounds.left);
    EXPECT_EQ(layer.bounds.bottom, expected.bounds.bottom);
    EXPECT_EQ(layer.bounds.right, expected.bounds.right);
    EXPECT_EQ(layer.visible, expected.visible);
    EXPECT_EQ(layer.section, expected.section);
    EXPECT_EQ(layer.group, expected.group);
    EXPECT_EQ(layer.blendMode, expected.blendMode);
    EXPECT_EQ(layer.opacity, expected.opacity);
    std::vector<int16_t> ids;
    for (const ChannelInfo& channel : layer.channels) ids.push_back(channel.id);
    EXPECT_EQ(ids, expected.channelIds);
}

using enum SectionKind;
// Zero bounds do not make a divider: "empty" and "ellipse2" have them too, yet stay Normal and
// keep their channels. In group.psd only "Shape 1" has the path "Group 1"; the divider below it
// and the group's own record are at top level.
INSTANTIATE_TEST_SUITE_P(
    Samples, SampleLayer,
    testing::Values(
        // The Pascal names of these hold UTF-8 bytes (or another code page's); the `luni` name wins.
        LayerCase{"1layer.psd", 0, "Фон", {0, 0, 55, 101}, true, Normal, "", "norm", 255, {0, 1, 2}},
        LayerCase{"2layers.psd", 1, "Слой", {4, 8, 50, 93}, true, Normal, "", "norm", 255, {-1, 0, 1, 2}},
        LayerCase{"2layers.psb", 1, "Слой", {4, 8, 50, 93}, true, Normal, "", "norm", 255, {-1, 0, 1, 2}},
        LayerCase{"layer-name-emoji.psd", 0, "\xF0\x9F\x91\xBD", {0, 0, 4, 4}, true, Normal, "", "lddg", 128,
                  {-1, 0, 1, 2}},
        LayerCase{"layers-minimal-pixel-layer.psd", 0, "Pixel", {1, 1, 30, 30}, true, Normal, "", "norm", 255,
                  {-1, 0, 1, 2}},
        // Groups: bottom-most first, the divider below the group's layers, the group's record above.
        LayerCase{"group.psd", 0, "Background", {0, 0, 200, 100}, true, Normal, "", "norm", 255, {0, 1, 2}},
        LayerCase{"group.psd", 1, "</Layer group>", {0, 0, 0, 0}, true, GroupEnd, "", "norm", 255, {-1, 0, 1, 2}},
        LayerCase{"group.psd", 2, "Shape 1", {24, 25, 98, 66}, true, Normal, "Group 1", "norm", 255, {-1, 0, 1, 2}},
        LayerCase{"group.psd", 3, "Group 1", {0, 0, 0, 0}, true, OpenGroup, "", "norm", 255, {-1, 0, 1, 2}},
        LayerCase{"empty-layer.psd", 2, "empty", {0, 0, 0, 0}, true, Normal, "group", "norm", 255, {-1, 0, 1, 2}},
        LayerCase{"empty-layer.psd", 3, "normal", {57, 36, 73, 52}, true, Normal, "group", "norm", 255,
                  {-1, 0, 1, 2, -2}},
        LayerCase{"hidden-layer.psd", 1, "Shape 1", {5, 20, 54, 68}, true, Normal, "", "norm", 255, {-1, 0, 1, 2}},
        LayerCase{"hidden-layer.psd", 2, "Shape 2", {58, 20, 75, 79}, false, Normal, "", "norm", 255, {-1, 0, 1, 2}},
        LayerCase{"masks-2.psd", 1, "ellipse2", {0, 0, 0, 0}, true, Normal, "", "norm", 128, {-1, 0, 1, 2, -2}},
        // 16- and 32-bit documents keep their layers in an `Lr16` or `Lr32` block.
        LayerCase{"16bit5x5.psd", 2, "Background copy 2", {1, 4, 4, 5}, true, Normal, "", "norm", 255, {-1, 0, 1, 2}},
        LayerCase{"16bit5x5.psb", 2, "Background copy 2", {1, 4, 4, 5}, true, Normal, "", "norm", 255, {-1, 0, 1, 2}},
        LayerCase{"32bit5x5.psd", 1, "Background copy", {0, 0, 5, 5}, true, Normal, "", "norm", 255, {-1, 0, 1, 2}},
        LayerCase{"colormodes-4x4_16bit_cmyk.psd", 1, "Gradient Fill 1", {0, 0, 0, 0}, true, Normal, "", "norm", 255,
                  {-1, 0, 1, 2, 3, -2}}));

struct MaskCase {
    const char* file;
    int index;
    // Without a value the layer must have no mask, and the fields after this one are not looked
    // at.
    std::optional<Bounds> layerMask;
    uint8_t defaultColor;
    bool disabled;
    bool relative;
    bool invert;
};

class SampleMask : public testing::TestWithParam<MaskCase> {};

TEST_P(SampleMask, MatchesTheMaskData) {
    const MaskCase& expected = GetParam();
    Document document = ReadSample(expected.file);
    const Layer& layer = document.layers.at(expected.index);
    EXPECT_FALSE(layer.userMask.has_value());  // no sample has 36 bytes or more of mask data
    // Both sides agree after this line, so once the row is known to expect a mask, the layer's
    // optional can be dereferenced.
    ASSERT_EQ(layer.layerMask.has_value(), expected.layerMask.has_value());
    if (!expected.layerMask) return;
    const Mask& mask = *layer.layerMask;
    EXPECT_EQ(mask.bounds.top, expected.layerMask->top);
    EXPECT_EQ(mask.bounds.left, expected.layerMask->left);
    EXPECT_EQ(mask.bounds.bottom, expected.layerMask->bottom);
    EXPECT_EQ(mask.bounds.right, expected.layerMask->right);
    EXPECT_EQ(mask.defaultColor, expected.defaultColor);
    EXPECT_EQ(mask.disabled, expected.disabled);
    EXPECT_EQ(mask.positionRelativeToLayer, expected.relative);
    EXPECT_EQ(mask.invertWhenBlending, expected.invert);
    // Parameters that the file does not give must stay unset rather than take a default such as
    // 255, so that callers can tell the two apart.
    EXPECT_FALSE(mask.density.has_value());
    EXPECT_FALSE(mask.feather.has_value());
}

// Mask bounds are in document coordinates and independent of the layer's: "ellipse2", row 1 of
// masks-2.psd, has an empty layer rectangle but a mask of 48 by 48. The two masks of that file
// also differ in default color, 255 and 0, so a fixed value would not pass.
INSTANTIATE_TEST_SUITE_P(Samples, SampleMask,
                         testing::Values(MaskCase{"mask.psd", 0, std::nullopt, 0, false, false, false},
                                         MaskCase{"mask.psd", 1, Bounds{10, 23, 67, 94}, 0, false, false, false},
                                         MaskCase{"mask.psd", 2, std::nullopt, 0, false, false, false},
                                         MaskCase{"masks-2.psd", 0, Bounds{16, 8, 64, 56}, 255, false, false, false},
                                         MaskCase{"masks-2.psd", 1, Bounds{16, 8, 64, 56}, 0, false, false, false},
                                         MaskCase{"masks-2.psd", 2, std::nullopt, 0, false, false, false},
                                         // flags 0x08: rendered from a vector mask, no other flag
                                         MaskCase{"empty-layer.psd", 3, Bounds{57, 36, 73, 52}, 0, false, false, false},
                                         MaskCase{"colormodes-4x4_16bit_cmyk.psd", 1, Bounds{0, 0, 4, 4}, 255, false,
                                                  false, false}));

TEST(SampleChannels, LieWhereTheRecordsSayInRecordOrder) {
    // mask.psd's records give channel lengths 602, 602, 602 for the bottom layer; its channel data
    // starts at byte 23266, right after the last record, each channel with its 2-byte compression.
    Document document = ReadSample("mask.psd");
    // Refers into document, which therefore has to be a named variable that outlives it.
    const Layer& background = document.layers.at(0);
    ASSERT_EQ(background.channels.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(background.channels[i].compression, Compression::Rle);
        // The recorded length of 602 includes the 2 compression bytes, while dataOffset and
        // dataLength leave them out. The three channels therefore start at 23268, 23870 and 24472,
        // with 600 bytes each.
        EXPECT_EQ(background.channels[i].dataOffset, 23266 + 2 + 602 * i);
        EXPECT_EQ(background.channels[i].dataLength, 600u);
    }
    EXPECT_EQ(document.compositeOffset, 65348u);
}

TEST(SampleChannels, SixteenBitLayersCarryZipWithPrediction) {
    // The list takes in a 32-bit document as well. SampleHeader expects three layers in each of
    // these files, so the loops below have something to check.
    for (const char* file : {"16bit5x5.psd", "16bit5x5.psb", "32bit5x5.psd"}) {
        Document document = ReadSample(file);
        for (const Layer& layer : document.layers)
            for (const ChannelInfo& channel : layer.channels)
                EXPECT_EQ(channel.compression, Compression::ZipPrediction) << file << " layer " << layer.index;
    }
}

TEST(SampleDocuments, AMissingFileIsAReadErrorNamingIt) {
    try {
        // Calls ReadFile directly because the path must lie outside the sample directory and must
        // not exist.
        ReadFile("/nonexistent/doc.psd");
        FAIL() << "no error";
    } catch (const ReadError& error) {
        // The whole message is compared: the path as given, the part being read, what failed, and
        // the system's own text for a missing file. That last part is the POSIX wording and
        // depends on the platform.
        EXPECT_EQ(std::string(error.what()), "/nonexistent/doc.psd: file: cannot open: No such file or directory");
        EXPECT_EQ(error.Kind(), ReadErrorKind::Unreadable);
    }
}

}  // namespace
}  // namespace liro::psd
