// Each adjustment's block read from bytes written as the editor writes them, and refused with
// the field's name when it is damaged, of a version not known, or asks for what cannot be done.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "DescriptorWriter.h"
#include "adjust/BlackAndWhite.h"
#include "adjust/BrightnessContrast.h"
#include "adjust/ChannelMixer.h"
#include "adjust/ColorBalance.h"
#include "adjust/ColorLookup.h"
#include "adjust/Curves.h"
#include "adjust/Exposure.h"
#include "adjust/GradientMap.h"
#include "adjust/HueSaturation.h"
#include "adjust/Levels.h"
#include "adjust/PhotoFilter.h"
#include "adjust/SelectiveColor.h"
#include "adjust/Tones.h"
#include "adjust/Vibrance.h"

namespace liro::adjust {
namespace {

// Big-endian fields, as blocks store them.
class Bytes {
public:
    Bytes& U8(uint8_t v) { return Put(v, 1); }
    Bytes& U16(int v) { return Put(static_cast<uint16_t>(v), 2); }
    Bytes& U32(int64_t v) { return Put(static_cast<uint32_t>(v), 4); }
    Bytes& F32(float v) { return U32(std::bit_cast<uint32_t>(v)); }
    Bytes& Text(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& Append(const std::vector<uint8_t>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    Bytes& Repeat(int count, int value) {
        for (int i = 0; i < count; ++i) U16(value);
        return *this;
    }
    std::vector<uint8_t> bytes;

private:
    Bytes& Put(uint64_t v, int size) {
        for (int i = size - 1; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
};

// A reader over `bytes`, which must outlive it.
psd::ByteReader Reader(const std::vector<uint8_t>& bytes) {
    return psd::ByteReader(bytes.data(), bytes.size(), "test.psd", 0, bytes.size(), "additional information", "the block");
}

// Runs `read` and returns the ReadError's detail, or "" when it reads.
template <class Read>
std::string Refusal(const std::vector<uint8_t>& bytes, Read read) {
    psd::ByteReader data = Reader(bytes);
    try {
        read(data);
    } catch (const psd::ReadError& error) {
        return error.Detail();
    }
    return "";
}

Bytes LevelsBlock(int version, int gamma) {
    Bytes b;
    b.U16(version).U16(10).U16(240).U16(5).U16(250).U16(gamma);
    for (int i = 1; i < 29; ++i) b.U16(0).U16(255).U16(0).U16(255).U16(100);
    return b;
}

TEST(ReadBlock, Levels) {
    const std::vector<uint8_t> block = LevelsBlock(2, 150).bytes;
    psd::ByteReader data = Reader(block);
    const LevelsSettings settings = ReadLevels(data);
    ASSERT_EQ(settings.records.size(), 29u);
    EXPECT_EQ(settings.records[0].inputBlack, 10);
    EXPECT_EQ(settings.records[0].outputWhite, 250);
    EXPECT_DOUBLE_EQ(settings.records[0].gamma, 1.5);
    EXPECT_EQ(Refusal(LevelsBlock(3, 100).bytes, ReadLevels), "the block: levels version 3");
    EXPECT_EQ(Refusal(LevelsBlock(2, 0).bytes, ReadLevels), "the block: levels gamma 0 outside [10, 999]");
    std::vector<uint8_t> cut = LevelsBlock(2, 100).bytes;
    cut.resize(40);
    EXPECT_NE(Refusal(cut, ReadLevels).find("bytes short of the levels"), std::string::npos) << Refusal(cut, ReadLevels);
}

TEST(ReadBlock, CurvesPointsMapAndTail) {
    Bytes points;
    points.U8(0).U16(1).U32(0b1001);  // the composite and blue
    points.U16(2).U16(0).U16(0).U16(255).U16(255);
    points.U16(3).U16(0).U16(0).U16(128).U16(64).U16(255).U16(255);  // (output, input) pairs
    psd::ByteReader data = Reader(points.bytes);
    CurvesSettings settings = ReadCurves(data);
    ASSERT_EQ(settings.curves.size(), 2u);
    EXPECT_EQ(settings.curves[1].channel, 3);
    EXPECT_EQ(settings.curves[1].points[1], (std::pair<int, int>{64, 128}));

    // The `Crv ` tail lists the curves again, each with its channel, and wins.
    points.Text("Crv ").U16(4).U32(1).U16(2).U16(2).U16(255).U16(0).U16(0).U16(255);
    psd::ByteReader withTail = Reader(points.bytes);
    settings = ReadCurves(withTail);
    ASSERT_EQ(settings.curves.size(), 1u);
    EXPECT_EQ(settings.curves[0].channel, 2);
    EXPECT_EQ(settings.curves[0].points[0], (std::pair<int, int>{0, 255}));

    Bytes map;
    map.U8(1).U16(1).U32(0b1);
    for (int i = 0; i < 256; ++i) map.U8(static_cast<uint8_t>(255 - i));
    psd::ByteReader mapData = Reader(map.bytes);
    settings = ReadCurves(mapData);
    ASSERT_TRUE(settings.curves[0].map);
    EXPECT_EQ((*settings.curves[0].map)[10], 245);

    Bytes unsorted;
    unsorted.U8(0).U16(1).U32(1).U16(2).U16(0).U16(100).U16(0).U16(50);
    EXPECT_EQ(Refusal(unsorted.bytes, ReadCurves), "the block: curves point inputs not increasing");
    Bytes form;
    form.U8(2).U16(1).U32(0);
    EXPECT_EQ(Refusal(form.bytes, ReadCurves), "the block: curves form 2");
}

Bytes HueBlock(int version, bool colorize) {
    Bytes b;
    b.U16(version).U8(colorize ? 1 : 0).U8(0);
    b.U16(version == 1 ? 20 : 200).U16(40).U16(-10);  // colorization
    b.U16(version == 1 ? 50 : 90).U16(-20).U16(10);  // master
    for (int i = 0; i < 6; ++i) b.U16(315).U16(345).U16(15).U16(45).U16(0).U16(0).U16(0);
    return b;
}

TEST(ReadBlock, HueSaturationCurrentAndLegacy) {
    const std::vector<uint8_t> current = HueBlock(2, true).bytes, older = HueBlock(1, false).bytes;
    psd::ByteReader data = Reader(current);
    HueSaturationSettings settings = ReadHueSaturation(data);
    EXPECT_TRUE(settings.colorize);
    EXPECT_EQ(settings.colorization.hue, 200);
    EXPECT_EQ(settings.master.hue, 90);
    EXPECT_EQ(settings.ranges[5].bounds[3], 45);
    // Version 1 (`hue `) keeps hue in -100..100 for -180..180.
    psd::ByteReader legacy = Reader(older);
    settings = ReadHueSaturation(legacy);
    EXPECT_DOUBLE_EQ(settings.master.hue, 90);
    EXPECT_EQ(Refusal(HueBlock(3, false).bytes, ReadHueSaturation), "the block: hue/saturation version 3");
}

TEST(ReadBlock, ExposurePosterizeThreshold) {
    Bytes exposure;
    exposure.U16(1).F32(1.5f).F32(-0.25f).F32(2.0f);
    psd::ByteReader data = Reader(exposure.bytes);
    const ExposureSettings settings = ReadExposure(data);
    EXPECT_FLOAT_EQ(settings.exposure, 1.5f);
    EXPECT_FLOAT_EQ(settings.offset, -0.25f);
    Bytes far;
    far.U16(1).F32(40.0f).F32(0).F32(1);
    EXPECT_EQ(Refusal(far.bytes, ReadExposure), "the block: exposure 40 outside [-20, 20]");
    Bytes nan;
    nan.U16(1).F32(0).F32(0).U32(0x7fc00000);
    EXPECT_NE(Refusal(nan.bytes, ReadExposure).find("exposure gamma"), std::string::npos);

    Bytes posterize;
    posterize.U16(1).U16(0);
    EXPECT_EQ(Refusal(posterize.bytes, ReadPosterize), "the block: posterize levels 1 outside [2, 255]");
    Bytes threshold;
    threshold.U16(128).U16(0);
    psd::ByteReader thresholdData = Reader(threshold.bytes);
    EXPECT_EQ(ReadThreshold(thresholdData), 128);
}

TEST(ReadBlock, ColourBalancePhotoFilterMixerSelectiveColour) {
    Bytes balance;
    balance.U16(10).U16(-20).U16(30).Repeat(6, 0).U8(0);
    psd::ByteReader balanceData = Reader(balance.bytes);
    const ColorBalanceSettings colorBalance = ReadColorBalance(balanceData);
    EXPECT_EQ(colorBalance.shifts[0][1], -20);
    EXPECT_FALSE(colorBalance.preserveLuminosity);

    Bytes filter;  // version 2: an RGB colour record
    filter.U16(2).U16(0).U16(65535).U16(0).U16(0).U16(0).U32(40).U8(1);
    psd::ByteReader filterData = Reader(filter.bytes);
    const PhotoFilterSettings photo = ReadPhotoFilter(filterData);
    EXPECT_DOUBLE_EQ(photo.color.r, 1);
    EXPECT_DOUBLE_EQ(photo.density, 0.4);
    Bytes lab;  // version 3: Lab 50, 0, 0 in 16.16: a mid gray
    lab.U16(3).U32(50 << 16).U32(0).U32(0).U32(25).U8(0);
    psd::ByteReader labData = Reader(lab.bytes);
    EXPECT_NEAR(ReadPhotoFilter(labData).color.g, 0.4663, 0.002);
    Bytes denser;
    denser.U16(2).U16(0).Repeat(4, 0).U32(150).U8(0);
    EXPECT_EQ(Refusal(denser.bytes, ReadPhotoFilter), "the block: photo filter density 150 outside [0, 100]");
    Bytes otherSpace;
    otherSpace.U16(2).U16(9).Repeat(4, 0).U32(10).U8(0);
    EXPECT_EQ(Refusal(otherSpace.bytes, ReadPhotoFilter), "the block: photo filter colour: colour space 9");

    Bytes mixer;
    mixer.U16(1).U16(1);
    for (int row = 0; row < 4; ++row) mixer.U16(row == 0 ? 40 : 0).U16(row == 1 ? 100 : 0).U16(0).U16(0).U16(row == 0 ? -10 : 0);
    psd::ByteReader mixerData = Reader(mixer.bytes);
    const ChannelMixerSettings mix = ReadChannelMixer(mixerData);
    EXPECT_TRUE(mix.monochrome);
    EXPECT_EQ(mix.rows[0].weights[0], 40);
    EXPECT_EQ(mix.rows[0].constant, -10);

    Bytes selective;
    selective.U16(1).U16(1).Repeat(4, 0).U16(5).U16(-5).U16(0).U16(100).Repeat(32, 0);
    psd::ByteReader selectiveData = Reader(selective.bytes);
    const SelectiveColorSettings selectiveColor = ReadSelectiveColor(selectiveData);
    EXPECT_TRUE(selectiveColor.absolute);
    EXPECT_EQ(selectiveColor.changes[0][3], 100);
    Bytes method;
    method.U16(1).U16(2).Repeat(40, 0);
    EXPECT_EQ(Refusal(method.bytes, ReadSelectiveColor), "the block: selective colour method 2");
}

TEST(ReadBlock, BrightnessContrastBinaryAndDescriptor) {
    Bytes legacy;
    legacy.U16(20).U16(57).U16(127).U8(0);
    psd::ByteReader legacyData = Reader(legacy.bytes);
    const BrightnessContrastSettings binary = ReadBrightnessContrast(legacyData);
    EXPECT_EQ(binary.brightness, 20);
    EXPECT_TRUE(binary.legacy);

    test::DescriptorWriter current;
    current.Long("Vrsn", 1).Long("Brgh", -95).Long("Cntr", -50).Long("means", 127).Bool("useLegacy", false).End();
    const std::vector<uint8_t> currentBytes = current.Bytes();
    psd::ByteReader currentData = Reader(currentBytes);
    const BrightnessContrastSettings described = ReadBrightnessContrastDescriptor(currentData);
    EXPECT_EQ(described.brightness, -95);
    EXPECT_FALSE(described.legacy);
    test::DescriptorWriter far;
    far.Long("Brgh", 300).End();
    EXPECT_EQ(Refusal(far.Bytes(), ReadBrightnessContrastDescriptor), "the block: brightness 300 outside [-150, 150]");
}

TEST(ReadBlock, VibranceAndBlackAndWhiteDescriptors) {
    test::DescriptorWriter vibrance;
    vibrance.Long("vibrance", 35).Long("Strt", -20).End();
    const std::vector<uint8_t> vibranceBytes = vibrance.Bytes();
    psd::ByteReader data = Reader(vibranceBytes);
    const VibranceSettings settings = ReadVibrance(psd::ReadVersionedDescriptor(data), data);
    EXPECT_EQ(settings.vibrance, 35);
    EXPECT_EQ(settings.saturation, -20);

    test::DescriptorWriter blackAndWhite;
    blackAndWhite.Long("Rd  ", 10).Long("Bl  ", 250).Bool("useTint", true);
    blackAndWhite.BeginObject("tintColor", "RGBC").Double("Rd  ", 255).Double("Grn ", 128).Double("Bl  ", 0).End();
    blackAndWhite.End();
    const std::vector<uint8_t> blackAndWhiteBytes = blackAndWhite.Bytes();
    psd::ByteReader blackAndWhiteData = Reader(blackAndWhiteBytes);
    const BlackAndWhiteSettings weights = ReadBlackAndWhite(psd::ReadVersionedDescriptor(blackAndWhiteData), blackAndWhiteData);
    EXPECT_EQ(weights.weights[0], 10);
    EXPECT_EQ(weights.weights[1], 60);  // absent: the editor's default
    EXPECT_EQ(weights.weights[4], 250);
    EXPECT_TRUE(weights.tint);
    EXPECT_NEAR(weights.tintColor.g, 128 / 255.0, 1e-9);
}

std::vector<uint8_t> LookupBlock(test::DescriptorWriter& descriptor) {
    Bytes block;
    block.U16(1).Append(descriptor.Bytes());
    return block.bytes;
}

TEST(ReadBlock, ColourLookupTableOrTheProfileItNeeds) {
    const std::string cube = "TITLE \"swap\"\nLUT_3D_SIZE 2\n0 0 0\n0 0 1\n0 1 0\n0 1 1\n1 0 0\n1 0 1\n1 1 0\n1 1 1\n";
    test::DescriptorWriter embedded;
    embedded.Enum("lookupType", "colorLookupType", "3DLUT").Text("LUT3DFileName", u"swap.cube");
    embedded.Enum("LUTFormat", "LUTFormatType", "LUTFormatCUBE").Raw("LUT3DFileData", std::vector<uint8_t>(cube.begin(), cube.end()));
    embedded.End();
    const std::vector<uint8_t> embeddedBytes = LookupBlock(embedded);
    psd::ByteReader data = Reader(embeddedBytes);
    const std::shared_ptr<const compose::Adjustment> lookup = ReadColorLookup(data);
    float pixel[4] = {1.0f, 0.0f, 0.0f, 1.0f};  // red's entry holds blue
    lookup->Apply(pixel, 1);
    EXPECT_FLOAT_EQ(pixel[0], 0.0f);
    EXPECT_FLOAT_EQ(pixel[2], 1.0f);

    test::DescriptorWriter profile;
    profile.Enum("lookupType", "colorLookupType", "abstractProfile").Text("NM  ", u"Candlelight").End();
    EXPECT_EQ(Refusal(LookupBlock(profile), ReadColorLookup),
              "the block: colour lookup through the profile 'Candlelight' (abstractProfile), which needs a colour "
              "management engine");

    const std::string shortCube = "LUT_3D_SIZE 2\n0 0 0\n";
    test::DescriptorWriter truncated;
    truncated.Enum("lookupType", "colorLookupType", "3DLUT").Raw("LUT3DFileData", std::vector<uint8_t>(shortCube.begin(), shortCube.end()));
    truncated.End();
    EXPECT_EQ(Refusal(LookupBlock(truncated), ReadColorLookup),
              "the block: colour lookup table: 1 entries where LUT_3D_SIZE asks for 8");

    test::DescriptorWriter none;  // nothing chosen: the layer changes nothing
    none.End();
    const std::vector<uint8_t> noneBytes = LookupBlock(none);
    psd::ByteReader noneData = Reader(noneBytes);
    float unchanged[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    ReadColorLookup(noneData)->Apply(unchanged, 1);
    EXPECT_FLOAT_EQ(unchanged[1], 0.5f);
}

Bytes GradientMapBlock(int version) {
    Bytes b;
    b.U16(version).U8(1).U8(0);
    if (version >= 3) b.Text("Perc");
    b.U32(2).U16('b').U16('w');  // the name "bw"
    b.U16(2);
    b.U32(0).U32(50).U16(0).U16(0).U16(0).U16(0).U16(0).U16(0);              // black at 0
    b.U32(4096).U32(25).U16(0).U16(65535).U16(65535).U16(65535).U16(0).U16(0);  // white at 1, midpoint 25 %
    b.U16(2).U32(0).U32(50).U16(255).U32(4096).U32(50).U16(255);
    b.U16(2).U16(2048);  // expansion count, smoothness 0.5
    return b;
}

TEST(ReadBlock, GradientMapStopsOntoTheGradient) {
    const std::vector<uint8_t> perceptual = GradientMapBlock(3).bytes, first = GradientMapBlock(1).bytes;
    psd::ByteReader data = Reader(perceptual);
    const GradientMapSettings settings = ReadGradientMap(data);
    EXPECT_TRUE(settings.reverse);
    EXPECT_EQ(settings.gradient.interpolation, draw::GradientInterpolation::Perceptual);
    ASSERT_EQ(settings.gradient.colours.size(), 2u);
    EXPECT_DOUBLE_EQ(settings.gradient.colours[1].location, 1);
    EXPECT_DOUBLE_EQ(settings.gradient.colours[1].midpoint, 0.25);
    EXPECT_DOUBLE_EQ(settings.gradient.colours[1].colour.r, 1);
    EXPECT_DOUBLE_EQ(settings.gradient.smoothness, 0.5);
    psd::ByteReader classic = Reader(first);
    EXPECT_EQ(ReadGradientMap(classic).gradient.interpolation, draw::GradientInterpolation::Classic);
    EXPECT_EQ(Refusal(GradientMapBlock(4).bytes, ReadGradientMap), "the block: gradient map version 4");
    Bytes cut = GradientMapBlock(3);
    cut.bytes.resize(30);
    EXPECT_NE(Refusal(cut.bytes, ReadGradientMap).find("gradient map stop"), std::string::npos);
}

}  // namespace
}  // namespace liro::adjust
