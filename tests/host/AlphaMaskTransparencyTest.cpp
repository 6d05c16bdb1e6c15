// The alpha-mask job's transparency step, on records filled by hand: alpha from the transparency
// channel at every depth (255 without one), the row layout, the float view's size check, and the
// indices reported when a row reaches outside a buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "AlphaMaskRecord.h"

namespace liro::test {
namespace {

constexpr Rectangle kLayer{1, 1, 3, 2};  // in a destination of 5 x 4 pixels

TEST(AlphaMaskTransparency, WithoutChannelEveryLayerPixelIsOpaqueAtEveryDepth) {
    for (const int32_t depth : {1, 2, 4}) {
        AlphaMaskRecord record(kLayer, 5, 4, depth);
        // A buffer that could not even be viewed as floats: without the flag it is never looked at.
        record.job.AlphaChannel = record.Bytes(std::vector<uint8_t>(9, 0));
        record.Run();
        EXPECT_EQ(record.RowAlpha(0), (std::vector<int>{255, 255, 255})) << "depth " << depth;
        EXPECT_EQ(record.RowAlpha(1), (std::vector<int>{255, 255, 255})) << "depth " << depth;
        record.ExpectOnlyLayerAlphaChanged();
    }
}

TEST(AlphaMaskTransparency, ByteSamplesGiveAlphaRowByRow) {
    struct Case {
        const char* name;
        int32_t depth;
        std::vector<uint8_t> samples;  // 3 x 2 samples, rows one after the other
    };
    const Case cases[] = {
        {"8-bit: the sample byte", 1, {11, 22, 33, 44, 55, 66}},
        {"16-bit: the byte at offset 1", 2, {0xEE, 11, 0xEE, 22, 0xEE, 33, 0xEE, 44, 0xEE, 55, 0xEE, 66}},
    };
    for (const Case& c : cases) {
        AlphaMaskRecord record(kLayer, 5, 4, c.depth);
        record.SetTransparency(c.samples);
        record.Run();
        EXPECT_EQ(record.RowAlpha(0), (std::vector<int>{11, 22, 33})) << c.name;
        EXPECT_EQ(record.RowAlpha(1), (std::vector<int>{44, 55, 66})) << c.name;
        record.ExpectOnlyLayerAlphaChanged();
    }
}

TEST(AlphaMaskTransparency, FloatSamplesGoThroughTheSaturatingGammaConversion) {
    const float belowOne = std::nextafter(1.0f, 0.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // Two rows of five samples: row 1 starts at byte 5 x 4.
    AlphaMaskRecord record(Rectangle{0, 1, 5, 2}, 6, 3, 4);
    record.SetTransparency(FloatBytes({1.0f, 0.5f, 0.25f, 0.75f, belowOne, 0.0f, 2.0f, -0.5f, nan, infinity}));
    record.Run();
    EXPECT_EQ(record.RowAlpha(0), (std::vector<int>{255, 186, 135, 223, 254}));
    // Out of 0..1 and NaN: saturated, not wrapped.
    EXPECT_EQ(record.RowAlpha(1), (std::vector<int>{0, 255, 0, 0, 255}));
    record.ExpectOnlyLayerAlphaChanged();
}

TEST(AlphaMaskTransparency, ByteChannelOfAnyLengthIsReadWithoutFloatView) {
    // A 3 x 3 layer: 9 bytes at depth 1, 18 at depth 2; neither is a multiple of 4.
    struct Case {
        int32_t depth;
        std::vector<uint8_t> samples;
        std::vector<int> row2;
    };
    const Case cases[] = {
        {1, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {7, 8, 9}},
        {2, std::vector<uint8_t>{0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9}, {7, 8, 9}},
    };
    for (const Case& c : cases) {
        AlphaMaskRecord record(Rectangle{0, 0, 3, 3}, 3, 3, c.depth);
        record.SetTransparency(c.samples);
        record.Run();
        EXPECT_EQ(record.RowAlpha(0), (std::vector<int>{1, 2, 3})) << "depth " << c.depth;
        EXPECT_EQ(record.RowAlpha(2), c.row2) << "depth " << c.depth;
    }
}

TEST(AlphaMaskTransparency, FloatChannelNotAMultipleOfFourFailsBeforeAnyPixelChanges) {
    struct Case {
        const char* name;
        Rectangle rect;
        int32_t length;
    };
    const Case cases[] = {
        {"3 x 3 layer, 9 bytes", {0, 0, 3, 3}, 9},
        {"3 x 3 layer, one byte more than it needs", {0, 0, 3, 3}, 37},
        {"rows without pixels still take the view", {0, 0, 0, 3}, 9},
    };
    for (const Case& c : cases) {
        AlphaMaskRecord record(c.rect, 3, 3, 4);
        record.SetTransparency(std::vector<uint8_t>(static_cast<size_t>(c.length), 0x3F));
        const host::LiroError error = CaptureError([&] { record.Run(); });
        EXPECT_EQ(error.TypeName(), "System.InvalidOperationException") << c.name;
        EXPECT_EQ(error.Message(), "Types System.Byte (array length " + std::to_string(c.length) +
                                       ") and System.Single cannot be aliased due to size constraints. The size of "
                                       "the types and lengths involved must line up.")
            << c.name;
        for (const Color32& p : record.pixels) EXPECT_EQ(p.a, kDecoded.a) << c.name;
    }
}

TEST(AlphaMaskTransparency, LayerWithoutRowsTouchesNothing) {
    for (const int32_t height : {0, -1}) {
        AlphaMaskRecord record(Rectangle{0, 0, 3, height}, 3, 1, 4);
        // Any read or float view would fail: no pixels to address, a channel of 9 bytes.
        record.job.DstPixels.Length = 0;
        record.job.DstPixels.MaxIndex = -1;
        record.SetTransparency(std::vector<uint8_t>(9, 0));
        record.Run();
        for (const Color32& p : record.pixels) EXPECT_EQ(p.a, kDecoded.a);
    }
}

TEST(AlphaMaskTransparency, RowReachingOutsideABufferStopsAtThatAccess) {
    struct Case {
        const char* name;
        int32_t depth;
        int32_t channelLength;   // bytes of transparency; -1: no channel
        int32_t pixelCount;      // elements of DstPixels
        const char* message;
        int32_t pixelsWritten;   // elements that got their new alpha before the failure
    };
    // A 3 x 2 layer at the destination's origin, 3 pixels per row.
    const Case cases[] = {
        {"destination element i", 1, 6, 5, "Index 5 is out of range of '5' Length.", 5},
        {"8-bit sample at offset s", 1, 4, 6, "Index 4 is out of range of '4' Length.", 4},
        {"16-bit sample at offset s", 2, 8, 6, "Index 9 is out of range of '8' Length.", 4},
        {"float element s / 4", 4, 16, 6, "Index 4 is out of range of '4' Length.", 4},
    };
    for (const Case& c : cases) {
        AlphaMaskRecord record(Rectangle{0, 0, 3, 2}, 3, 2, c.depth);
        if (c.depth == 4)
            record.SetTransparency(FloatBytes({0.0f, 0.0f, 0.0f, 0.0f}));
        else
            record.SetTransparency(std::vector<uint8_t>(static_cast<size_t>(c.channelLength), 0));
        record.job.DstPixels.Length = c.pixelCount;
        record.job.DstPixels.MaxIndex = c.pixelCount - 1;
        const host::LiroError error = CaptureError([&] { record.Run(); });
        EXPECT_EQ(error.TypeName(), "System.IndexOutOfRangeException") << c.name;
        EXPECT_EQ(error.Message(), c.message) << c.name;
        for (int32_t i = 0; i < 6; ++i)
            EXPECT_EQ(record.pixels[static_cast<size_t>(i)].a, i < c.pixelsWritten ? 0 : kDecoded.a)
                << c.name << ", element " << i;
    }
}

}  // namespace
}  // namespace liro::test
