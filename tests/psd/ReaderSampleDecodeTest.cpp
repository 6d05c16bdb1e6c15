// The reader's planes on the sample documents: every channel of every layer and the composite
// decode to planes of the right size, a few samples equal what the files hold (read by hand: raw
// bytes from a hex dump, RLE and ZIP rows unpacked with Python's zlib and a few lines of PackBits),
// and a document saved as PSD and as PSB gives the same planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "SampleDocuments.h"
#include "psd/ChannelDecoder.h"
#include "psd/Document.h"

namespace liro::psd {
namespace {

using test::ReadSample;

size_t PlaneBytes(const Document& document, const Bounds& bounds) {
    const size_t pixels = size_t(bounds.Width()) * size_t(bounds.Height());
    return document.depth == 1 ? (pixels + 7) / 8 : pixels * (document.depth / 8);
}

std::vector<std::string> SampleFiles() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(LIRO_SAMPLES_DIR)) {
        std::string extension = entry.path().extension().string();
        if (extension == ".psd" || extension == ".psb") files.push_back(entry.path().filename().string());
    }
    return files;
}

TEST(SampleDecode, EveryChannelAndCompositeGivesAPlaneOfItsSize) {
    std::vector<std::string> files = SampleFiles();
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        Document document = ReadSample(file);
        for (const Layer& layer : document.layers) {
            for (const ChannelInfo& channel : layer.channels) {
                const Bounds& bounds = channel.id == kLayerMaskChannel  ? layer.layerMask.value().bounds
                                       : channel.id == kUserMaskChannel ? layer.userMask.value().bounds
                                                                        : layer.bounds;
                std::vector<uint8_t> plane;
                ASSERT_NO_THROW(plane = DecodeLayerChannel(document, layer, channel))
                    << "layer " << layer.index << " channel " << channel.id;
                EXPECT_EQ(plane.size(), PlaneBytes(document, bounds)) << "layer " << layer.index << " channel " << channel.id;
            }
        }
        std::vector<std::vector<uint8_t>> composite;
        ASSERT_NO_THROW(composite = DecodeComposite(document));
        ASSERT_EQ(composite.size(), document.channelCount);
        Bounds canvas{0, 0, int32_t(document.height), int32_t(document.width)};
        for (const std::vector<uint8_t>& plane : composite) EXPECT_EQ(plane.size(), PlaneBytes(document, canvas));
    }
}

// One sample of a plane: byte `offset` and those after it, as the library reads them.
struct SampleValueCase {
    const char* what;
    const char* file;
    int layer;  // -1: the composite
    int16_t channel;  // the layer's channel id, or the composite's plane
    size_t offset;
    std::vector<uint8_t> bytes;
};

class SampleValue : public testing::TestWithParam<SampleValueCase> {};

TEST_P(SampleValue, EqualsTheFileReadByHand) {
    const SampleValueCase& expected = GetParam();
    Document document = ReadSample(expected.file);
    std::vector<uint8_t> plane;
    if (expected.layer < 0) {
        plane = DecodeComposite(document).at(expected.channel);
    } else {
        const Layer& layer = document.layers.at(expected.layer);
        plane = DecodeLayerChannel(document, layer, *layer.FindChannel(expected.channel));
    }
    ASSERT_LE(expected.offset + expected.bytes.size(), plane.size());
    std::vector<uint8_t> got(plane.begin() + expected.offset, plane.begin() + expected.offset + expected.bytes.size());
    EXPECT_EQ(got, expected.bytes);
}

std::vector<uint8_t> FloatBytes(float value) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Samples, SampleValue,
    testing::Values(
        // Raw composite, byte for byte: red plane at byte 23260, green 16 bytes on.
        SampleValueCase{"raw 8-bit", "colormodes-4x4_8bit_rgb.psd", -1, 0, 0, {0x0a, 0x84, 0xff, 0xff}},
        SampleValueCase{"raw 8-bit, second plane", "colormodes-4x4_8bit_rgb.psd", -1, 1, 0, {0x00, 0x00, 0x00, 0x7e}},
        // The file's 16-bit samples EC 7B come out low byte first.
        SampleValueCase{"raw 16-bit", "16bit5x5.psd", -1, 0, 0, {0x7b, 0xec, 0x7b, 0xec}},
        // The file's big-endian float 3F 55 D4 00.
        SampleValueCase{"raw 32-bit", "32bit5x5.psd", -1, 0, 0, FloatBytes(0.83526611328125f)},
        // File rows C0 F0 70 30, four pixels each, packed without the padding: 1100 1111, 0111 0011.
        SampleValueCase{"raw 1-bit", "colormodes-4x4_1bit_bitmap.psd", -1, 0, 0, {0xcf, 0x73}},
        // Row 20 of 85 bytes: DC 00 repeats 0 37 times, F3 FE 00 gives F3 0 0 0, FF F2 gives F2 F2.
        SampleValueCase{"RLE", "2layers.psd", 1, 0, 20 * 85 + 35, {0x00, 0x00, 0xf3, 0x00, 0x00, 0x00, 0xf2, 0xf2}},
        SampleValueCase{"RLE, PSB row counts", "2layers.psb", 1, 0, 20 * 85 + 35,
                        {0x00, 0x00, 0xf3, 0x00, 0x00, 0x00, 0xf2, 0xf2}},
        // Inflated: EC 7B then four zero differences per row.
        SampleValueCase{"ZIP with prediction, 16-bit", "16bit5x5.psd", 0, 0, 0,
                        {0x7b, 0xec, 0x7b, 0xec, 0x7b, 0xec, 0x7b, 0xec, 0x7b, 0xec, 0x7b, 0xec}},
        // Inflated row 3F 00 00 00 00 16 00 ... : byte planes 3F 3F.., 55 55.., D4 D4.., 00 00..
        SampleValueCase{"ZIP with prediction, 32-bit", "32bit5x5.psd", 0, 0, 4 * 4, FloatBytes(0.83526611328125f)}),
    [](const testing::TestParamInfo<SampleValueCase>& info) {
        std::string name;
        for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// A document saved both ways has the same layer planes: PSB only widens lengths and row counts.
// The editor flattened 2layers' composite a little differently each time (by one level here and
// there), so its composites are compared within that.
struct PsdPsbCase {
    const char* stem;
    int compositeTolerance;
};

class PsdEqualsPsb : public testing::TestWithParam<PsdPsbCase> {};

TEST_P(PsdEqualsPsb, LayerByLayerAndInTheComposite) {
    Document psd = ReadSample(std::string(GetParam().stem) + ".psd");
    Document psb = ReadSample(std::string(GetParam().stem) + ".psb");
    ASSERT_EQ(psd.layers.size(), psb.layers.size());
    for (size_t i = 0; i < psd.layers.size(); ++i) {
        const Layer& a = psd.layers[i];
        const Layer& b = psb.layers[i];
        EXPECT_EQ(a.name, b.name);
        ASSERT_EQ(a.channels.size(), b.channels.size());
        for (size_t c = 0; c < a.channels.size(); ++c)
            EXPECT_EQ(DecodeLayerChannel(psd, a, a.channels[c]), DecodeLayerChannel(psb, b, b.channels[c]))
                << "layer " << i << " channel " << a.channels[c].id;
    }
    std::vector<std::vector<uint8_t>> psdComposite = DecodeComposite(psd), psbComposite = DecodeComposite(psb);
    ASSERT_EQ(psdComposite.size(), psbComposite.size());
    for (size_t c = 0; c < psdComposite.size(); ++c) {
        ASSERT_EQ(psdComposite[c].size(), psbComposite[c].size());
        int largest = 0;
        for (size_t i = 0; i < psdComposite[c].size(); ++i)
            largest = std::max(largest, std::abs(int(psdComposite[c][i]) - int(psbComposite[c][i])));
        EXPECT_LE(largest, GetParam().compositeTolerance) << "plane " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, PsdEqualsPsb, testing::Values(PsdPsbCase{"16bit5x5", 0}, PsdPsbCase{"2layers", 1}));

TEST(SampleDecode, ZeroSizedLayersHaveEmptyPlanes) {
    Document document = ReadSample("group.psd");
    const Layer& divider = document.layers.at(1);
    ASSERT_TRUE(divider.bounds.Empty());
    for (const ChannelInfo& channel : divider.channels) EXPECT_TRUE(DecodeLayerChannel(document, divider, channel).empty());
}

}  // namespace
}  // namespace liro::psd
