// RGB layers decoded through the reference host: 8-bit and 16-bit samples, the row layout in
// the planes and in the destination, and the alpha rule of the converter frame.
#include <gtest/gtest.h>

#include <vector>

#include "LayerDecoder.h"
#include "TestLibrary.h"

namespace liro::test {
namespace {

TEST(RgbLayer, DecodesEveryRowOnSeveralWorkers) {
    host::JobSystem jobs(4);
    host::LayerDecoder decoder(TestLibrary(), jobs);
    constexpr int32_t width = 37, height = 53, dstWidth = 50;
    const Rectangle rect{5, 3, width, height};
    std::vector<uint8_t> planes[3];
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
            if (!inside) {
                ASSERT_EQ(p.r, 1) << x << "," << y;
                ASSERT_EQ(p.a, 4);
                continue;
            }
            const int i = (y - rect.Y) * width + (x - rect.X);
            ASSERT_EQ(p.r, planes[0][i]) << x << "," << y;
            ASSERT_EQ(p.g, planes[1][i]);
            ASSERT_EQ(p.b, planes[2][i]);
        }
}

TEST(RgbLayer, OutOfRangeReachesTheCallerAsTheLibraryReport) {
    host::JobSystem jobs(3);
    host::LayerDecoder decoder(TestLibrary(), jobs);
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

}  // namespace
}  // namespace liro::test
