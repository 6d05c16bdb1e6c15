// Colour mode and depth to the library's decoder, and the documents it has none for.
#include <gtest/gtest.h>

#include <optional>

#include "layers/DecodeType.h"

namespace liro::cli {
namespace {

using psd::ColorMode;

struct DecodeTypeCase {
    ColorMode mode;
    uint16_t depth;
    std::optional<layers::LayerPlanes> planes;  // nothing: not decodable
};

constexpr layers::LayerPlanes Planes(RowDecodeType type, int32_t byteDepth, int channels) {
    return layers::LayerPlanes{type, byteDepth, channels};
}

TEST(DecodeTypeTest, EveryModeAndDepth) {
    const DecodeTypeCase cases[] = {
        {ColorMode::Rgb, 8, Planes(RowDecodeType_Rgb, 1, 3)},
        {ColorMode::Rgb, 16, Planes(RowDecodeType_Rgb, 2, 3)},
        {ColorMode::Rgb, 32, Planes(RowDecodeType_Rgb32, 4, 3)},
        {ColorMode::Rgb, 1, std::nullopt},
        {ColorMode::Grayscale, 8, Planes(RowDecodeType_Grayscale, 1, 1)},
        {ColorMode::Grayscale, 16, Planes(RowDecodeType_Grayscale, 2, 1)},
        {ColorMode::Grayscale, 32, Planes(RowDecodeType_Grayscale32, 4, 1)},
        {ColorMode::Duotone, 8, Planes(RowDecodeType_Grayscale, 1, 1)},
        {ColorMode::Duotone, 16, Planes(RowDecodeType_Grayscale, 2, 1)},
        {ColorMode::Duotone, 32, Planes(RowDecodeType_Grayscale32, 4, 1)},
        {ColorMode::Cmyk, 8, Planes(RowDecodeType_Cmyk, 1, 4)},
        {ColorMode::Cmyk, 16, Planes(RowDecodeType_Cmyk, 2, 4)},
        {ColorMode::Cmyk, 32, std::nullopt},
        {ColorMode::Lab, 8, Planes(RowDecodeType_Lab, 1, 3)},
        {ColorMode::Lab, 16, Planes(RowDecodeType_Lab, 2, 3)},
        {ColorMode::Lab, 32, std::nullopt},
        {ColorMode::Bitmap, 1, Planes(RowDecodeType_Bitmap, 1, 1)},
        {ColorMode::Bitmap, 8, std::nullopt},
        {ColorMode::Indexed, 8, Planes(RowDecodeType_Indexed, 1, 1)},
        {ColorMode::Indexed, 16, std::nullopt},
        {ColorMode::Multichannel, 8, std::nullopt},
        {ColorMode::Multichannel, 16, std::nullopt},
        {static_cast<ColorMode>(5), 8, std::nullopt},
    };
    for (const DecodeTypeCase& c : cases) {
        SCOPED_TRACE(psd::ColorModeName(c.mode) + " at " + std::to_string(c.depth));
        const std::optional<layers::LayerPlanes> planes = layers::FindDecodeType(c.mode, c.depth);
        ASSERT_EQ(planes.has_value(), c.planes.has_value());
        if (!planes) continue;
        EXPECT_EQ(planes->decodeType, c.planes->decodeType);
        EXPECT_EQ(planes->byteDepth, c.planes->byteDepth);
        EXPECT_EQ(planes->colorChannels, c.planes->colorChannels);
    }
}

TEST(DecodeTypeTest, UnsupportedDocumentsGetAMessageNamingTheFile) {
    const struct {
        ColorMode mode;
        uint16_t depth;
        const char* message;
    } cases[] = {
        {ColorMode::Multichannel, 16, "doc.psd: colour mode Multichannel at 16 bits is not one the library decodes"},
        {ColorMode::Cmyk, 32, "doc.psd: colour mode CMYK at 32 bits is not one the library decodes"},
        {ColorMode::Indexed, 16, "doc.psd: colour mode Indexed at 16 bits is not one the library decodes"},
        {ColorMode::Rgb, 1, "doc.psd: colour mode RGB at 1 bit is not one the library decodes"},
    };
    for (const auto& c : cases) {
        psd::Document document;
        document.name = "doc.psd";
        document.mode = c.mode;
        document.depth = c.depth;
        try {
            layers::DecodeTypeFor(document);
            ADD_FAILURE() << c.message << ": no error";
        } catch (const layers::UnsupportedModeError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    psd::Document lab;
    lab.mode = ColorMode::Lab;
    lab.depth = 16;
    EXPECT_EQ(layers::DecodeTypeFor(lab).decodeType, RowDecodeType_Lab);
}

}  // namespace
}  // namespace liro::cli
