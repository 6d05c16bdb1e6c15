// RGB layers decoded through the reference host and RGB rows over records filled by hand:
// 8-bit and 16-bit samples, the row layout in the planes and in the destination, the alpha rule
// of the converter frame, the order of the plane reads, and rows that stop at a failing access.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DecoderRecord.h"
#include "TestLibrary.h"
#include "host/LayerDecoder.h"

namespace liro::test {
namespace {

// The layer covers columns 5 to 41 and rows 3 to 55 of a 50 by 60 destination, so there is a
// margin on all four sides where a misplaced row would show.
TEST(RgbLayer, DecodesEveryRowOnSeveralWorkers) {
    host::JobSystem jobs(4);
    host::LayerDecoder decoder(TestLibrary(), jobs);
    constexpr int32_t width = 37, height = 53, dstWidth = 50;
    const Rectangle rect{5, 3, width, height};
    std::vector<uint8_t> planes[3];
    // Each channel steps at its own rate, so a swapped channel or a shifted row changes the value.
    // Values wrap at 256: i = 300 gives 44, 89 and 134 in the three planes.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < width * height; ++i) planes[c].push_back(static_cast<uint8_t>(i * (c + 1) + c));
    host::LayerSource layer;
    layer.rect = rect;
    layer.decodeType = RowDecodeType_Rgb;
    for (int c = 0; c < 3; ++c) layer.colorChannels[c] = planes[c];
    std::vector<Color32> pixels(dstWidth * 60, Color32{1, 2, 3, 4});
    decoder.Decode(layer, pixels, dstWidth);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < dstWidth; ++x) {
            const Color32 p = pixels[y * dstWidth + x];
            const bool inside = x >= rect.X && x < rect.X + width && y >= rect.Y && y < rect.Y + height;
            // Outside the layer the fill {1, 2, 3, 4} must survive, and red and alpha stand for
            // the whole pixel. ASSERT ends the test at the first mismatch, which avoids reporting
            // thousands of pixels.
            if (!inside) {
                ASSERT_EQ(p.r, 1) << x << "," << y;
                ASSERT_EQ(p.a, 4);
                continue;
            }
            // Inverts the placement to find the sample a pixel came from. Pixel (6, 4) gives 1 *
            // 37 + 1 = 38, so it must hold 38, 77 and 116.
            const int i = (y - rect.Y) * width + (x - rect.X);
            ASSERT_EQ(p.r, planes[0][i]) << x << "," << y;
            ASSERT_EQ(p.g, planes[1][i]);
            ASSERT_EQ(p.b, planes[2][i]);
        }
}

TEST(RgbLayer, OutOfRangeReachesTheCallerAsTheLibraryReport) {
    host::JobSystem jobs(3);
    host::LayerDecoder decoder(TestLibrary(), jobs);
    // A 4 by 3 layer needs 12 samples per plane and gets 10. Rows 0 and 1 use indices 0 to 7, and
    // row 2 fails at its third pixel, index 10. Since just that one row fails, the expected
    // message does not depend on which worker runs it.
    std::vector<uint8_t> plane(10);
    host::LayerSource layer;
    layer.rect = Rectangle{0, 0, 4, 3};
    layer.decodeType = RowDecodeType_Rgb;
    for (int c = 0; c < 3; ++c) layer.colorChannels[c] = plane;
    std::vector<Color32> pixels(12);
    const host::LiroError error = CaptureError([&] { decoder.Decode(layer, pixels, 4); });
    EXPECT_EQ(error.TypeName(), "System.IndexOutOfRangeException");
    EXPECT_EQ(error.Message(), "Index 10 is out of range of '10' Length.");
}

TEST(RgbRows, SamplesAreTakenAsTheyAre) {
    struct Case {
        const char* name;
        int32_t byteDepth;
        std::vector<uint8_t> planes[3];
        std::vector<Rgb> expected;
    };
    // Planes are listed per channel and results per pixel, so the two tables are transposed: the
    // first 8-bit pixel takes the first byte of each plane, {10, 20, 30}. In the 16-bit case the
    // second red sample is the bytes 0xFF, 0x00 and must give 0x00, which shows that the byte at
    // offset 0 is dropped without rounding.
    const Case cases[] = {
        {"8-bit", 1, {{10, 0, 255}, {20, 1, 254}, {30, 2, 128}}, {{10, 20, 30}, {0, 1, 2}, {255, 254, 128}}},
        {"16-bit reads the byte at offset 1", 2,
         {{0x34, 0x12, 0xFF, 0x00, 0x00, 0xFF}, {0x00, 0x56, 0x01, 0x80, 0xFF, 0x7F}, {0xAA, 0x9A, 0x55, 0x01, 0x00, 0x00}},
         {{0x12, 0x56, 0x9A}, {0x00, 0x80, 0x01}, {0xFF, 0x7F, 0x00}}},
    };
    for (const Case& c : cases) {
        DecoderRecord record(RowDecodeType_Rgb, Rectangle{0, 0, 3, 1}, 3, 1, c.byteDepth);
        for (int channel = 0; channel < 3; ++channel) record.SetPlane(channel, c.planes[channel]);
        record.Run();
        EXPECT_EQ(record.Row(0), c.expected) << c.name;
    }
}

TEST(RgbRows, RowsLieWhereTheLayoutFormulasSay) {
    // Row k of the layer starts at destination element (Rect.Y + k) * DstWidth + Rect.X and at
    // plane byte k * Rect.Width * ByteDepth (+1 for 16-bit). Every plane byte is distinct, so a
    // pixel names the byte it came from; everything outside the rectangle stays untouched.
    struct Case {
        const char* name;
        Rectangle rect;
        int32_t dstWidth, dstHeight, byteDepth;
    };
    const Case cases[] = {
        {"8-bit at the origin", {0, 0, 4, 3}, 4, 3, 1},
        {"8-bit offset in a wider destination", {3, 2, 4, 3}, 9, 6, 1},
        {"16-bit offset in a wider destination", {1, 3, 5, 2}, 7, 6, 2},
        {"a single column", {6, 1, 1, 4}, 7, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderRecord record(RowDecodeType_Rgb, c.rect, c.dstWidth, c.dstHeight, c.byteDepth);
        const int32_t planeBytes = c.rect.Width * c.rect.Height * c.byteDepth;
        for (int channel = 0; channel < 3; ++channel) {
            std::vector<uint8_t> plane(planeBytes);
            // The offsets of 64 keep the channels apart as long as a plane has at most 64 bytes.
            // The largest case here has 5 * 2 * 2 = 20, so values end at 147 and never wrap. A
            // larger case would break the claim that a value names its byte.
            for (int32_t i = 0; i < planeBytes; ++i) plane[i] = static_cast<uint8_t>(i + 64 * channel);
            record.SetPlane(channel, plane);
        }
        record.Run();
        for (int32_t y = 0; y < c.dstHeight; ++y)
            for (int32_t x = 0; x < c.dstWidth; ++x) {
                const Color32 p = record.At(x, y);
                const int32_t k = y - c.rect.Y, column = x - c.rect.X;
                if (k < 0 || k >= c.rect.Height || column < 0 || column >= c.rect.Width) {
                    EXPECT_EQ(RgbOf(p), kUntouchedRgb) << x << "," << y;
                    continue;
                }
                // For the 16-bit case with Rect {1, 3, 5, 2}, pixel (2, 4) has k = 1 and column =
                // 1, so s = 10 + 2 + 1 = 13 and the pixel must be {13, 77, 141}.
                const int32_t s = k * c.rect.Width * c.byteDepth + column * c.byteDepth + (c.byteDepth == 2 ? 1 : 0);
                EXPECT_EQ(RgbOf(p), (Rgb{s, s + 64, s + 128})) << x << "," << y;
            }
    }
}

TEST(RgbRows, EveryPixelOfARowTakesTheAlphaOfItsFirstPixel) {
    DecoderRecord record(RowDecodeType_Rgb, Rectangle{1, 0, 3, 2}, 5, 2);
    for (int channel = 0; channel < 3; ++channel) record.SetPlane(channel, std::vector<uint8_t>(6, 50));
    // The layer covers columns 1 to 3, so the alpha to spread is the one already in column 1: 0x80
    // in row 0 and 0x00 in row 1. The other covered pixels start with different alphas, so a
    // decoder that left alpha alone or wrote 255 would fail.
    const uint8_t before[2][5] = {{0x11, 0x80, 0xFF, 0xFF, 0x22}, {0x33, 0x00, 0xFF, 0x01, 0x77}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) record.At(x, y).a = before[y][x];
    record.Run();
    // Columns 0 and 4 lie outside the layer and keep their alpha.
    const uint8_t after[2][5] = {{0x11, 0x80, 0x80, 0x80, 0x22}, {0x33, 0x00, 0x00, 0x00, 0x77}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(record.At(x, y).a, after[y][x]) << x << "," << y;
}

TEST(RgbRows, OtherDecodeTypesLeaveEverythingAlone) {
    for (const int32_t decodeType : {8, -1, 0x7FFFFFFF}) {
        // Geometry that would fail at once if anything were read.
        DecoderRecord record(decodeType, Rectangle{100, 100, 3, 2}, 4, 2);
        // A row that touched the destination would start at element 100 * 4 + 100 = 500 of 8, so
        // an unknown type has to be turned away before the first access.
        record.Run();
        EXPECT_TRUE(record.AllUntouched()) << decodeType;
    }
}

TEST(RgbRows, EmptyRowsStillMakeTheWorkingPixelRead) {
    for (const int32_t width : {0, -2}) {
        // Row 0 starts at element 3 * 4 + 0 = 12, one past the 12 destination pixels. The error
        // therefore proves that the first pixel is read even when the width leaves no pixels to
        // decode.
        DecoderRecord record(RowDecodeType_Rgb, Rectangle{0, 3, width, 1}, 4, 3);
        const host::LiroError error = record.RunError();
        EXPECT_EQ(error.Message(), "Index 12 is out of range of '12' Length.") << width;
    }
}

TEST(RgbRows, AFailingRowKeepsThePixelsItWrote) {
    struct Case {
        const char* name;
        int32_t byteDepth;
        int32_t planeLength;
        std::string message;
        int32_t pixelsWritten;
    };
    // Both planes hold three whole samples, so the fourth pixel fails. In the 16-bit case it asks
    // for byte 3 * 2 + 1 = 7, not 6, which is why the message names 7.
    const Case cases[] = {
        {"8-bit", 1, 3, "Index 3 is out of range of '3' Length.", 3},
        {"16-bit", 2, 6, "Index 7 is out of range of '6' Length.", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderRecord record(RowDecodeType_Rgb, Rectangle{0, 0, 5, 1}, 5, 1, c.byteDepth);
        for (int channel = 0; channel < 3; ++channel) record.SetPlane(channel, std::vector<uint8_t>(c.planeLength, 9));
        const host::LiroError error = record.RunError();
        EXPECT_EQ(error.TypeName(), "System.IndexOutOfRangeException");
        EXPECT_EQ(error.Message(), c.message);
        for (int32_t x = 0; x < 5; ++x) {
            // A failure does not roll the row back: pixels 0 to 2 keep the decoded 9s, while 3 and
            // 4 were never reached.
            const Rgb expected = x < c.pixelsWritten ? Rgb{9, 9, 9} : kUntouchedRgb;
            EXPECT_EQ(RgbOf(record.At(x, 0)), expected) << x;
        }
    }
}

TEST(RgbRows, PlanesAreReadRedGreenBlue) {
    // Two planes fail at the same index with different messages: the first one read reports.
    // A restricted plane of Length 4 fails index 2 with the restricted message, a plane of
    // Length 2 with the plain one.
    struct Case {
        const char* name;
        int first, second;  // the channels that fail; `first` is read before `second`
    };
    const Case cases[] = {{"red before green", 0, 1}, {"green before blue", 1, 2}, {"red before blue", 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderRecord record(RowDecodeType_Rgb, Rectangle{0, 0, 3, 1}, 3, 1);
        for (int channel = 0; channel < 3; ++channel) record.SetPlane(channel, std::vector<uint8_t>(4, 5));
        record.SetPlane(c.second, std::vector<uint8_t>(2, 5));
        NativeArrayByte* planes[] = {&record.job.ColorChannel0, &record.job.ColorChannel1, &record.job.ColorChannel2};
        // Length stays 4 while the last permitted index drops to 1, so pixels 0 and 1 decode and
        // index 2 is refused by the restriction rather than by the length.
        planes[c.first]->MaxIndex = 1;
        const host::LiroError error = record.RunError();
        // Just the first line of the message is compared; any text after a line break is left out.
        EXPECT_EQ(error.Message().substr(0, error.Message().find('\n')),
                  "Index 2 is out of restricted IJobParallelFor range [0...1] in ReadWriteBuffer.");
        // In the green before blue case the red read of index 2 succeeds, yet red must not appear
        // in the pixel either.
        EXPECT_EQ(RgbOf(record.At(2, 0)), kUntouchedRgb);  // nothing written before the reads
    }
}

}  // namespace
}  // namespace liro::test
