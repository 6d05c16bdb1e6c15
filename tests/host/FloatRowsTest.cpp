// 32-bit float rows: the conversion of samples to bytes (saturating outside 0..1), the element
// each pixel reads, and the float views, which every row takes before its working-pixel read, so
// a plane whose length is no multiple of 4 fails before any pixel is read or changed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "DecoderRecord.h"

namespace liro::test {
namespace {

constexpr const char* kAliasingLength10 =
    "Types System.Byte (array length 10) and System.Single cannot be aliased due to size constraints. The size "
    "of the types and lengths involved must line up.";

TEST(FloatRows, SamplesBecomeBytesThroughTheGammaCurveAndSaturateOutsideZeroToOne) {
    struct Case {
        float sample;
        int expected;
    };
    const float justBelowOne = std::nextafter(1.0f, 0.0f);
    const Case cases[] = {
        {0.0f, 0}, {0.25f, 135}, {0.5f, 186}, {0.75f, 223}, {justBelowOne, 254}, {1.0f, 255},
        // Saturation: at and above 1.0 the byte stays 255 (1.5 does not wrap to 50), at and below
        // zero and for NaN it is 0.
        {1.0086f, 255}, {1.5f, 255}, {1e30f, 255}, {std::numeric_limits<float>::infinity(), 255},
        {-0.0f, 0}, {-0.5f, 0}, {-std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::denorm_min(), 0},
    };
    std::vector<uint8_t> plane;
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = FloatPlane({c.sample});
        plane.insert(plane.end(), bytes.begin(), bytes.end());
    }
    const int32_t width = static_cast<int32_t>(std::size(cases));
    DecoderRecord record(RowDecodeType_Grayscale32, Rectangle{0, 0, width, 1}, width, 1, 4);
    record.SetPlane(0, plane);
    record.Run();
    const std::vector<Rgb> row = record.Row(0);
    for (int32_t i = 0; i < width; ++i)
        EXPECT_EQ(row[i], (Rgb{cases[i].expected, cases[i].expected, cases[i].expected})) << "sample " << cases[i].sample;
}

TEST(FloatRows, RgbPlanesGiveRedGreenAndBlue) {
    DecoderRecord record(RowDecodeType_Rgb32, Rectangle{0, 0, 1, 1}, 1, 1, 4);
    record.SetPlane(0, FloatPlane({1.0f}));
    record.SetPlane(1, FloatPlane({0.0f}));
    record.SetPlane(2, FloatPlane({0.25f}));
    record.Run();
    EXPECT_EQ(record.Row(0), (std::vector<Rgb>{{255, 0, 135}}));
}

TEST(FloatRows, PixelXOfRowKReadsElementKTimesWidthPlusX) {
    // Two rows of two pixels at (1, 1) in a 4 x 3 destination; element i holds a sample whose
    // byte tells i apart.
    const std::vector<float> samples = {0.0f, 0.25f, 0.5f, 0.75f};
    for (const int32_t type : {RowDecodeType_Rgb32, RowDecodeType_Grayscale32}) {
        DecoderRecord record(type, Rectangle{1, 1, 2, 2}, 4, 3, 4);
        for (int c = 0; c < 3; ++c) record.SetPlane(c, FloatPlane({samples[0], samples[1], samples[2], samples[3]}));
        record.Run();
        EXPECT_EQ(record.Row(0), (std::vector<Rgb>{{0, 0, 0}, {135, 135, 135}})) << type;
        EXPECT_EQ(record.Row(1), (std::vector<Rgb>{{186, 186, 186}, {223, 223, 223}})) << type;
        EXPECT_EQ(RgbOf(record.At(0, 1)), kUntouchedRgb);
        EXPECT_EQ(RgbOf(record.At(3, 2)), kUntouchedRgb);
    }
}

TEST(FloatRows, SourceStepsOneFloatPerPixelWhateverByteDepthSays) {
    // ByteDepth 1: row 0 starts at byte 0 and still reads elements 0, 1, 2.
    DecoderRecord record(RowDecodeType_Grayscale32, Rectangle{0, 0, 3, 1}, 3, 1, 1);
    record.SetPlane(0, FloatPlane({0.25f, 0.5f, 0.75f}));
    record.Run();
    EXPECT_EQ(record.Row(0), (std::vector<Rgb>{{135, 135, 135}, {186, 186, 186}, {223, 223, 223}}));
}

TEST(FloatRows, ShortPlaneReportsTheFloatElementIndex) {
    DecoderRecord record(RowDecodeType_Rgb32, Rectangle{0, 0, 3, 1}, 3, 1, 4);
    record.SetPlane(0, FloatPlane({0.5f, 0.5f, 0.5f}));
    record.SetPlane(1, FloatPlane({0.5f, 0.5f, 0.5f}));
    record.SetPlane(2, FloatPlane({0.5f, 0.5f}));
    const host::LiroError error = record.RunError();
    EXPECT_EQ(error.Message(), "Index 2 is out of range of '2' Length.");
    EXPECT_EQ(record.Row(0), (std::vector<Rgb>{{186, 186, 186}, {186, 186, 186}, kUntouchedRgb}));
}

TEST(FloatRows, PlaneOfLength10FailsEveryRowBeforeAnyPixelIsReadOrChanged) {
    struct Case {
        const char* name;
        int32_t decodeType;
        int badChannel;
        int32_t width;
    };
    const Case cases[] = {
        {"grayscale", RowDecodeType_Grayscale32, 0, 2},
        {"RGB, red", RowDecodeType_Rgb32, 0, 2},
        {"RGB, green: the red view is taken first and passes", RowDecodeType_Rgb32, 1, 2},
        {"RGB, blue", RowDecodeType_Rgb32, 2, 2},
        {"empty row, grayscale", RowDecodeType_Grayscale32, 0, 0},
        {"empty row, RGB", RowDecodeType_Rgb32, 2, 0},
    };
    for (const Case& c : cases) {
        DecoderRecord record(c.decodeType, Rectangle{0, 0, c.width, 2}, 2, 2, 4);
        for (int channel = 0; channel < 3; ++channel)
            record.SetPlane(channel, channel == c.badChannel ? std::vector<uint8_t>(10, 0)
                                                            : FloatPlane({0.5f, 0.5f, 0.5f, 0.5f}));
        if (c.badChannel != 2) record.SetPlane(2, std::vector<uint8_t>(9, 0));  // a later bad plane is not reached
        const host::LiroError error = CaptureError([&] { record.RunAndRecordAccesses(); });
        EXPECT_EQ(error.TypeName(), "System.InvalidOperationException") << c.name;
        EXPECT_EQ(error.Message(), kAliasingLength10) << c.name;
        EXPECT_EQ(record.accesses, std::vector<std::string>{}) << c.name << ": not even the working pixel is read";
        EXPECT_TRUE(record.AllUntouched()) << c.name;
    }
}

TEST(FloatRows, FloatViewsAreTakenWithoutAskingTheHost) {
    // The working-pixel read is the row's first access; the views themselves touch no element.
    DecoderRecord record(RowDecodeType_Rgb32, Rectangle{0, 0, 0, 1}, 1, 1, 4);
    for (int c = 0; c < 3; ++c) record.SetPlane(c, FloatPlane({0.5f}));
    EXPECT_EQ(record.RunAndRecordAccesses(), (std::vector<std::string>{"R dst"}));
}

}  // namespace
}  // namespace liro::test
