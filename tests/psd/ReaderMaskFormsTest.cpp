// Mask data in whole documents from the test writer, in each of its length forms with and
// without parameters: 20 bytes (padding, or the parameter byte and one density), the parameters
// right after the flags, and 36 bytes and more with the real user mask.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "psd/Document.h"
#include "PsdWriter.h"

namespace liro::test {
namespace {

struct MaskForm {
    const char* name;
    PsdMaskPlan mask;
    uint32_t length;  // of the mask data, as written
    std::optional<uint8_t> layerDensity, userDensity;
    std::optional<double> layerFeather;
    bool hasUserMask;
};

constexpr psd::Bounds kMaskBounds{0, 0, 1, 2};
constexpr uint8_t kRendered = 0x08;  // the first mask was rendered from a vector mask

std::vector<MaskForm> Forms() {
    return {
        {"TwentyBytes", {kMaskBounds, 255, 0, {}, {}, false}, 20, {}, {}, {}, false},
        {"TwentyBytesWithDensity", {kMaskBounds, 0, 0, {}, PsdMaskParameters{64, {}, {}, {}}, true}, 20, 64, {}, {}, false},
        {"TwentyBytesWithVectorDensity",
         {kMaskBounds, 0, kRendered, {}, PsdMaskParameters{{}, {}, 128, {}}, true}, 20, 128, {}, {}, false},
        {"ParametersAfterTheFlags", {kMaskBounds, 0, 0, {}, PsdMaskParameters{191, 1.5, {}, {}}, true}, 28, 191, {}, 1.5,
         false},
        {"RealUserMask", {kMaskBounds, 0, kRendered, PsdRealUserMask{kMaskBounds, 0, 255}, {}, false}, 36, {}, {}, {}, true},
        {"RealUserMaskWithDensities",
         {kMaskBounds, 0, kRendered, PsdRealUserMask{kMaskBounds, 0, 255}, PsdMaskParameters{64, {}, 128, {}}, false}, 39,
         128, 64, {}, true},
    };
}

class MaskDataForm : public testing::TestWithParam<MaskForm> {};

TEST_P(MaskDataForm, ReadsItsMasksAndParameters) {
    const MaskForm& f = GetParam();
    for (int version : {1, 2}) {
        PsdDocumentPlan plan;
        plan.version = version;
        plan.width = 2;
        plan.height = 1;
        plan.composite = {{1, 2}, {3, 4}, {5, 6}};
        PsdLayerPlan layer;
        layer.bounds = {0, 0, 1, 2};
        layer.name = "Masked";
        for (int16_t id : {0, 1, 2}) layer.channels.push_back({id, {7, 8}, psd::Compression::Raw, {}});
        layer.channels.push_back({psd::kLayerMaskChannel, {9, 10}, psd::Compression::Raw, {}});
        layer.mask = f.mask;
        plan.layers = {layer};
        PsdLayout layout;
        const std::vector<uint8_t> bytes = WritePsd(plan, &layout);
        const uint64_t at = layout.layers[0].maskData;
        EXPECT_EQ(uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3],
                  f.length);

        const psd::Document document = psd::ReadDocument(bytes, "doc.psd");
        const psd::Layer& read = document.layers.at(0);
        EXPECT_TRUE(read.warnings.empty());
        EXPECT_EQ(read.name, "Masked");  // what follows the mask data was found
        ASSERT_TRUE(read.layerMask.has_value());
        EXPECT_EQ(read.layerMask->defaultColor, f.mask.defaultColor);
        EXPECT_EQ(read.layerMask->density, f.layerDensity);
        EXPECT_EQ(read.layerMask->feather, f.layerFeather);
        ASSERT_EQ(read.userMask.has_value(), f.hasUserMask);
        if (f.hasUserMask) {
            EXPECT_EQ(read.userMask->defaultColor, 255);
            EXPECT_EQ(read.userMask->density, f.userDensity);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, MaskDataForm, testing::ValuesIn(Forms()),
                         [](const testing::TestParamInfo<MaskForm>& info) { return info.param.name; });

}  // namespace
}  // namespace liro::test
