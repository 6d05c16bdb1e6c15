// A layer record's mask data, laid out by hand: the layer mask, the real user mask when the
// length holds it, and the density and feather parameters.
#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <vector>

#include "psd/ByteReader.h"
#include "psd/Document.h"
#include "psd/Masks.h"

namespace liro::psd {
namespace {

struct MaskBytes {
    std::vector<uint8_t> bytes;

    MaskBytes& U8(uint8_t value) {
        bytes.push_back(value);
        return *this;
    }
    MaskBytes& U32(uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
        return *this;
    }
    MaskBytes& Rect(int32_t top, int32_t left, int32_t bottom, int32_t right) {
        return U32(top).U32(left).U32(bottom).U32(right);
    }
    MaskBytes& F64(double value) {
        uint64_t bits = std::bit_cast<uint64_t>(value);
        return U32(static_cast<uint32_t>(bits >> 32)).U32(static_cast<uint32_t>(bits));
    }
    // The mask data with its length in front.
    std::vector<uint8_t> WithLength() const {
        MaskBytes all;
        all.U32(static_cast<uint32_t>(bytes.size()));
        all.bytes.insert(all.bytes.end(), bytes.begin(), bytes.end());
        return all.bytes;
    }
};

struct ExpectedMask {
    Bounds bounds;
    uint8_t defaultColor;
    bool relative, disabled, invert;
    std::optional<uint8_t> density = std::nullopt;
    std::optional<double> feather = std::nullopt;
};

struct MaskDataCase {
    const char* what;
    MaskBytes data;
    std::optional<ExpectedMask> layerMask, userMask;
};

void ExpectMask(const std::optional<Mask>& got, const std::optional<ExpectedMask>& expected) {
    ASSERT_EQ(got.has_value(), expected.has_value());
    if (!expected) return;
    EXPECT_EQ(got->bounds.top, expected->bounds.top);
    EXPECT_EQ(got->bounds.left, expected->bounds.left);
    EXPECT_EQ(got->bounds.bottom, expected->bounds.bottom);
    EXPECT_EQ(got->bounds.right, expected->bounds.right);
    EXPECT_EQ(got->defaultColor, expected->defaultColor);
    EXPECT_EQ(got->positionRelativeToLayer, expected->relative);
    EXPECT_EQ(got->disabled, expected->disabled);
    EXPECT_EQ(got->invertWhenBlending, expected->invert);
    EXPECT_EQ(got->density, expected->density);
    EXPECT_EQ(got->feather, expected->feather);
}

class MaskData : public testing::TestWithParam<MaskDataCase> {};

TEST_P(MaskData, FillsTheMaskSlots) {
    const MaskDataCase& c = GetParam();
    std::vector<uint8_t> file = c.data.WithLength();
    file.push_back(0xEE);  // what follows the mask data in the record
    ByteReader extra(file.data(), file.size(), "doc.psd", 0, file.size(), "extra data", "layer 0");
    Layer layer;
    ReadMaskData(extra, layer, 1);
    EXPECT_EQ(extra.Position(), file.size() - 1);
    EXPECT_TRUE(layer.warnings.empty());
    ExpectMask(layer.layerMask, c.layerMask);
    ExpectMask(layer.userMask, c.userMask);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MaskData,
    testing::Values(
        MaskDataCase{"none", MaskBytes{}, std::nullopt, std::nullopt},
        // 20 bytes: flags 0b0110 (disabled, inverted), two bytes of padding.
        MaskDataCase{"short", MaskBytes{}.Rect(1, 2, 3, 4).U8(255).U8(0b0110).U8(0).U8(0),
                     ExpectedMask{{1, 2, 3, 4}, 255, false, true, true}, std::nullopt},
        // 36 bytes: the first mask rendered from a vector mask (flag 3), the real user mask after it.
        MaskDataCase{"real_user_mask",
                     MaskBytes{}.Rect(0, 0, 10, 10).U8(0).U8(0b1000).U8(0b0001).U8(255).Rect(2, 2, 4, 6),
                     ExpectedMask{{0, 0, 10, 10}, 0, false, false, false},
                     ExpectedMask{{2, 2, 4, 6}, 255, true, false, false}},
        // Parameters after the real mask: the user density goes to the real (pixel) mask, the
        // vector feather to the rendered one.
        MaskDataCase{"parameters_after_real_mask",
                     MaskBytes{}.Rect(0, 0, 10, 10).U8(0).U8(0b1'1000).U8(0).U8(0).Rect(2, 2, 4, 6).U8(0b1001).U8(128).F64(2.5),
                     ExpectedMask{{0, 0, 10, 10}, 0, false, false, false, std::nullopt, 2.5},
                     ExpectedMask{{2, 2, 4, 6}, 0, false, false, false, 128, std::nullopt}},
        // 20 bytes whose flags say parameters follow (bit 4): the last two bytes are the
        // parameter byte and the density, not padding.
        MaskDataCase{"short_with_density_64", MaskBytes{}.Rect(1, 2, 3, 4).U8(0).U8(0x10).U8(0x01).U8(0x40),
                     ExpectedMask{{1, 2, 3, 4}, 0, false, false, false, 64}, std::nullopt},
        MaskDataCase{"short_with_density_128", MaskBytes{}.Rect(1, 2, 3, 4).U8(255).U8(0x10).U8(0x01).U8(0x80),
                     ExpectedMask{{1, 2, 3, 4}, 255, false, false, false, 128}, std::nullopt},
        MaskDataCase{"short_with_density_191", MaskBytes{}.Rect(1, 2, 3, 4).U8(0).U8(0x14).U8(0x01).U8(0xbf),
                     ExpectedMask{{1, 2, 3, 4}, 0, false, false, true, 191}, std::nullopt},
        // A rendered vector mask (bit 3) with its own density in the same two bytes.
        MaskDataCase{"short_with_vector_density", MaskBytes{}.Rect(1, 2, 3, 4).U8(0).U8(0x18).U8(0x04).U8(0x80),
                     ExpectedMask{{1, 2, 3, 4}, 0, false, false, false, 128}, std::nullopt},
        // 20 bytes with parameters that announce nothing: the last byte is padding.
        MaskDataCase{"short_with_no_parameter", MaskBytes{}.Rect(1, 2, 3, 4).U8(0).U8(0x10).U8(0x00).U8(0x00),
                     ExpectedMask{{1, 2, 3, 4}, 0, false, false, false}, std::nullopt},
        // Over 20 bytes but under 36: no room for a real user mask, the parameters follow the
        // flags, padding after them.
        MaskDataCase{"parameters_then_padding", MaskBytes{}.Rect(1, 2, 3, 4).U8(0).U8(0x10).U8(0x01).U8(0x40).U8(0).U8(0),
                     ExpectedMask{{1, 2, 3, 4}, 0, false, false, false, 64}, std::nullopt},
        // 36 bytes and more: the real user mask first, then the density for it.
        MaskDataCase{"real_user_mask_then_density",
                     MaskBytes{}.Rect(0, 0, 10, 10).U8(0).U8(0b1'1000).U8(0).U8(255).Rect(2, 2, 4, 6).U8(0x01).U8(0x40).U8(0).U8(0),
                     ExpectedMask{{0, 0, 10, 10}, 0, false, false, false},
                     ExpectedMask{{2, 2, 4, 6}, 255, false, false, false, 64}},
        // No real mask: the user parameters belong to the only mask.
        MaskDataCase{"parameters_of_the_only_mask",
                     MaskBytes{}.Rect(5, 5, 6, 6).U8(0).U8(0b1'0000).U8(0b0011).U8(64).F64(1.5),
                     ExpectedMask{{5, 5, 6, 6}, 0, false, false, false, 64, 1.5}, std::nullopt}),
    [](const testing::TestParamInfo<MaskDataCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace liro::psd
