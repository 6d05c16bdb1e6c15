// Transparency and masks through the reference host: the decoder, then the alpha-mask job with
// the mask geometry the host derives (context columns clipped to the layer, rows outside a mask
// flagged empty). Expected pixels come from a direct per-pixel reading of the layer.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "TestLibrary.h"
#include "host/LayerDecoder.h"

namespace liro::test {
namespace {

struct MaskPlacement {
    Rectangle rect;
    uint8_t background;
    bool invert;
};

struct LayerCase {
    const char* name;
    Rectangle layer;  // in a destination of 12 x 10 pixels
    int32_t depth;
    std::optional<MaskPlacement> masks[2];  // slot 1, slot 2
};

uint8_t SampleValue(int salt, int32_t row, int32_t col) { return static_cast<uint8_t>(salt * 37 + row * 13 + col * 7); }

// Samples of one plane over `rect`, `depth` bytes each; only the byte the job reads carries the
// value (offset 1 at depth 2), the other byte differs from it.
std::vector<uint8_t> Plane(const Rectangle& rect, int32_t depth, int salt) {
    std::vector<uint8_t> plane;
    for (int32_t row = 0; row < rect.Height; ++row)
        for (int32_t col = 0; col < rect.Width; ++col) {
            const uint8_t value = SampleValue(salt, row, col);
            if (depth == 2) plane.push_back(static_cast<uint8_t>(~value));
            plane.push_back(value);
        }
    return plane;
}

// The mask's value for layer column x of row y, as a reader of the document would define it.
int MaskValue(const MaskPlacement& mask, int salt, int32_t x, int32_t y) {
    const bool inside = x >= mask.rect.X && x < mask.rect.X + mask.rect.Width && y >= mask.rect.Y &&
                        y < mask.rect.Y + mask.rect.Height;
    const int value = inside ? SampleValue(salt, y - mask.rect.Y, x - mask.rect.X) : mask.background;
    return mask.invert ? 255 - value : value;
}

TEST(AlphaMaskLayer, TransparencyAndMasksComposeOverTheLayer) {
    const MaskPlacement overlapsTopLeft{{0, 1, 4, 3}, 0, false};
    const MaskPlacement insideInverted{{4, 3, 2, 2}, 30, true};
    const MaskPlacement overlapsBottomRight{{6, 5, 9, 9}, 255, false};
    const MaskPlacement outside{{20, 0, 3, 3}, 100, false};
    const LayerCase cases[] = {
        {"transparency only", {2, 2, 5, 4}, 1, {}},
        {"slot 1 over the top-left corner", {2, 2, 5, 4}, 1, {overlapsTopLeft, std::nullopt}},
        {"slot 2 inverted inside", {2, 2, 5, 4}, 1, {std::nullopt, insideInverted}},
        {"both slots", {2, 2, 5, 4}, 1, {overlapsBottomRight, insideInverted}},
        {"a mask outside the layer is its background", {2, 2, 5, 4}, 1, {outside, overlapsTopLeft}},
        {"16-bit samples", {1, 1, 6, 6}, 2, {overlapsTopLeft, overlapsBottomRight}},
        // Columns -2 and -1 land at the end of the row above, as the decoder places them.
        {"negative Rect.X", {-2, 2, 6, 3}, 1, {MaskPlacement{{-1, 1, 3, 3}, 50, false}, overlapsTopLeft}},
    };
    constexpr int32_t dstWidth = 12, dstHeight = 10;
    host::JobSystem jobs(3);
    host::LayerDecoder decoder(TestLibrary(), jobs);
    for (const LayerCase& c : cases) {
        const Rectangle& rect = c.layer;
        std::vector<uint8_t> colour[3];
        host::LayerSource layer;
        layer.rect = rect;
        layer.byteDepth = c.depth;
        layer.decodeType = RowDecodeType_Rgb;
        for (int p = 0; p < 3; ++p) {
            colour[p] = Plane(rect, c.depth, p);
            layer.colorChannels[p] = colour[p];
        }
        const std::vector<uint8_t> transparency = Plane(rect, c.depth, 5);
        layer.transparency = transparency;
        std::vector<uint8_t> maskSamples[2];
        for (int s = 0; s < 2; ++s)
            if (c.masks[s]) {
                maskSamples[s] = Plane(c.masks[s]->rect, c.depth, 10 + s);
                layer.masks[s] = host::LayerMask{c.masks[s]->rect, maskSamples[s], c.masks[s]->background,
                                                 c.masks[s]->invert};
            }
        std::vector<Color32> pixels(dstWidth * dstHeight, Color32{1, 2, 3, 4});
        decoder.Decode(layer, pixels, dstWidth);

        std::vector<Color32> expected(pixels.size(), Color32{1, 2, 3, 4});
        for (int32_t row = 0; row < rect.Height; ++row)
            for (int32_t col = 0; col < rect.Width; ++col) {
                const int32_t x = rect.X + col, y = rect.Y + row;
                int alpha = SampleValue(5, row, col);
                const bool has1 = c.masks[0].has_value(), has2 = c.masks[1].has_value();
                if (has1 && has2)
                    alpha = alpha * MaskValue(*c.masks[1], 11, x, y) * MaskValue(*c.masks[0], 10, x, y) / 65025;
                else if (has1 || has2)
                    alpha = alpha * (has1 ? MaskValue(*c.masks[0], 10, x, y) : MaskValue(*c.masks[1], 11, x, y)) / 255;
                expected[static_cast<size_t>(y * dstWidth + x)] =
                    Color32{SampleValue(0, row, col), SampleValue(1, row, col), SampleValue(2, row, col),
                            static_cast<uint8_t>(alpha)};
            }
        for (size_t i = 0; i < pixels.size(); ++i) {
            const Color32 p = pixels[i], e = expected[i];
            ASSERT_TRUE(p.r == e.r && p.g == e.g && p.b == e.b && p.a == e.a)
                << c.name << ", element " << i << ": got " << int(p.r) << "," << int(p.g) << "," << int(p.b) << ","
                << int(p.a) << " expected " << int(e.r) << "," << int(e.g) << "," << int(e.b) << "," << int(e.a);
        }
    }
}

TEST(AlphaMaskLayer, ThreeByThreeByteLayerWithNineTransparencyBytesDecodes) {
    host::JobSystem jobs(2);
    host::LayerDecoder decoder(TestLibrary(), jobs);
    const std::vector<uint8_t> plane(9, 100);
    const std::vector<uint8_t> transparency = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    host::LayerSource layer;
    layer.rect = Rectangle{0, 0, 3, 3};
    layer.decodeType = RowDecodeType_Rgb;
    for (auto& channel : layer.colorChannels) channel = plane;
    layer.transparency = transparency;
    std::vector<Color32> pixels(9);
    decoder.Decode(layer, pixels, 3);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(pixels[i].a, i) << i;
        EXPECT_EQ(pixels[i].r, 100) << i;
    }
}

TEST(AlphaMaskLayer, FloatTransparencyNotAMultipleOfFourIsReported) {
    host::JobSystem jobs(2);
    host::LayerDecoder decoder(TestLibrary(), jobs);
    const std::vector<uint8_t> transparency(9);
    host::LayerSource layer;
    layer.rect = Rectangle{0, 0, 3, 3};
    layer.byteDepth = 4;
    layer.decodeType = -1;  // no colour rows: the alpha step alone
    layer.transparency = transparency;
    std::vector<Color32> pixels(9, Color32{1, 2, 3, 4});
    const host::LiroError error = CaptureError([&] { decoder.Decode(layer, pixels, 3); });
    EXPECT_EQ(error.TypeName(), "System.InvalidOperationException");
    for (const Color32& p : pixels) EXPECT_EQ(p.a, 4);
}

}  // namespace
}  // namespace liro::test
