// The host-side steps before the library sees a layer's mask or the composite: a mask's density,
// and the colour of a transparent composite recovered from its blend over white.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "layers/CompositeMatte.h"
#include "layers/MaskDensity.h"

namespace liro::layers {
namespace {

// Every 8-bit mask value at every density, against the formula in real numbers: m' = 255 -
// (255 - m) * d / 255 rounded to nearest; inverted, the library's 255 - m'' is the formula applied
// to the inverted value 255 - m.
TEST(MaskDensity, EveryByteAtEveryDensity) {
    for (int d = 0; d <= 255; ++d)
        for (int m = 0; m <= 255; ++m) {
            const auto density = static_cast<uint8_t>(d);
            EXPECT_EQ(MaskByteWithDensity(static_cast<uint8_t>(m), density, false),
                      std::lround(255.0 - (255.0 - m) * d / 255.0))
                << m << " at " << d;
            EXPECT_EQ(255 - MaskByteWithDensity(static_cast<uint8_t>(m), density, true),
                      std::lround(255.0 - m * d / 255.0))
                << m << " inverted at " << d;
        }
}

TEST(MaskDensity, SixteenBitAndFloatSamples) {
    // 16 bits, little-endian: 0 at density 64 is 65535 - 65535 * 64 / 255 = 49087; 65535 stays.
    std::vector<uint8_t> words{0x00, 0x00, 0xFF, 0xFF, 0x34, 0x12};
    ApplyMaskDensity(words, 2, 64, false);
    EXPECT_EQ(words[0] | words[1] << 8, 49087);
    EXPECT_EQ(words[2] | words[3] << 8, 65535);
    EXPECT_EQ(words[4] | words[5] << 8, std::lround(65535.0 - (65535.0 - 0x1234) * 64 / 255));

    // Floats: 0.25 at density 51 is 1 - 0.75 * 0.2 = 0.85; inverted, 0.25 * 0.2 = 0.05.
    for (const bool inverted : {false, true}) {
        float value = 0.25f;
        std::vector<uint8_t> sample(4);
        std::memcpy(sample.data(), &value, 4);
        ApplyMaskDensity(sample, 4, 51, inverted);
        std::memcpy(&value, sample.data(), 4);
        EXPECT_FLOAT_EQ(value, inverted ? 0.05f : 0.85f);
    }

    // Density 255 changes nothing.
    std::vector<uint8_t> bytes{0, 77, 255};
    ApplyMaskDensity(bytes, 1, 255, false);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 77, 255}));
}

// Lab's a and b are neutral at their middle, so white there is 128: a stored 128 at any alpha is
// neutral, and (255, 160, 96) at alpha 128 comes back as L 255, a (160 * 255 - 128 * 127) / 128 =
// 191.7 (192), b (96 * 255 - 128 * 127) / 128 = 64.2 (64).
TEST(CompositeMatte, LabWhiteIsNeutral) {
    std::vector<std::vector<uint8_t>> planes{{255, 255}, {160, 128}, {96, 128}, {128, 77}};
    RemoveWhiteMatte(planes, LayerPlanes{RowDecodeType_Lab, 1, 3}, psd::ColorMode::Lab);
    EXPECT_EQ(planes[0], (std::vector<uint8_t>{255, 255}));
    EXPECT_EQ(planes[1], (std::vector<uint8_t>{192, 128}));
    EXPECT_EQ(planes[2], (std::vector<uint8_t>{64, 128}));
}

TEST(CompositeMatte, IndexedSamplesAreNotColours) {
    std::vector<std::vector<uint8_t>> planes{{10, 20}, {100, 0}};
    RemoveWhiteMatte(planes, LayerPlanes{RowDecodeType_Indexed, 1, 1}, psd::ColorMode::Indexed);
    EXPECT_EQ(planes[0], (std::vector<uint8_t>{10, 20}));
}

}  // namespace
}  // namespace liro::layers
