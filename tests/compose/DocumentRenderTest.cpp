// Documents built by the test writer, rendered from their layers: visibility, fill opacity, group
// masks, group sprites, and damaged structure (unbalanced dividers, clipping with no base, a mask
// with no channel, unknown blend keys), each a warning and a sensible image, never a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PixelPrinting.h"
#include "compose/DocumentRender.h"
#include "host/JobSystem.h"
#include "host/LayerDecoder.h"
#include "PsdWriter.h"
#include "TestLibrary.h"

namespace liro::compose {
namespace {

using test::PsdChannelPlan;
using test::PsdLayerPlan;

constexpr uint32_t kWidth = 2, kHeight = 1;
constexpr Color32 kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 255, 0, 255}, kClear{0, 0, 0, 0};

// A layer covering the canvas in one colour.
PsdLayerPlan Pixel(const std::string& name, Color32 colour) {
    PsdLayerPlan layer;
    layer.name = name;
    layer.bounds = psd::Bounds{0, 0, static_cast<int32_t>(kHeight), static_cast<int32_t>(kWidth)};
    const size_t size = kWidth * kHeight;
    layer.channels = {PsdChannelPlan{-1, std::vector<uint8_t>(size, colour.a)},
                      PsdChannelPlan{0, std::vector<uint8_t>(size, colour.r)},
                      PsdChannelPlan{1, std::vector<uint8_t>(size, colour.g)},
                      PsdChannelPlan{2, std::vector<uint8_t>(size, colour.b)}};
    return layer;
}

PsdLayerPlan GroupRecord(const std::string& name, const std::string& key = "pass") {
    PsdLayerPlan layer;
    layer.name = name;
    layer.sectionType = 1;
    layer.blendKey = key;
    layer.channels = {PsdChannelPlan{-1, {}}, PsdChannelPlan{0, {}}, PsdChannelPlan{1, {}}, PsdChannelPlan{2, {}}};
    return layer;
}

PsdLayerPlan Divider() {
    PsdLayerPlan layer = GroupRecord("</Layer group>", "norm");
    layer.sectionType = 3;
    return layer;
}

PsdLayerPlan Clipped(PsdLayerPlan layer) {
    layer.clipping = 1;
    return layer;
}

PsdLayerPlan Hidden(PsdLayerPlan layer) {
    layer.flags = 1 << 1;
    return layer;
}

PsdLayerPlan With(PsdLayerPlan layer, const std::string& key, std::vector<uint8_t> data) {
    layer.extraInfo.push_back(test::PsdInfoBlock{key, std::move(data)});
    return layer;
}

// A layer mask over the left pixel: 0 there (hidden), the default 255 elsewhere.
PsdLayerPlan MaskLeftPixel(PsdLayerPlan layer, bool withChannel = true) {
    layer.mask = test::PsdMaskPlan{psd::Bounds{0, 0, 1, 1}, 255, 0};
    if (withChannel) layer.channels.push_back(PsdChannelPlan{-2, {0}});
    return layer;
}

psd::Document Build(std::vector<PsdLayerPlan> layers) {
    test::PsdDocumentPlan plan;
    plan.width = kWidth;
    plan.height = kHeight;
    plan.layers = std::move(layers);
    plan.composite.assign(3, std::vector<uint8_t>(kWidth * kHeight, 255));
    return psd::ReadDocument(test::WritePsd(plan), "built.psd");
}

// An lfx2 block: descriptor header, then the master switch.
std::vector<uint8_t> Effects(bool on) {
    std::vector<uint8_t> data = {0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 14};
    const std::string key = "masterFXSwitchbool";
    data.insert(data.end(), key.begin(), key.end());
    data.push_back(on ? 1 : 0);
    return data;
}

class DocumentRenderTest : public testing::Test {
protected:
    RenderResult Render(const psd::Document& document) {
        return RenderDocument(document, layers::DecodeTypeFor(document), decoder_, 2);
    }

    host::JobSystem jobs_{2};
    host::LayerDecoder decoder_{test::TestLibrary(), jobs_};
};

bool Mentions(const std::vector<std::string>& warnings, const std::string& text) {
    return std::any_of(warnings.begin(), warnings.end(),
                       [&](const std::string& warning) { return warning.find(text) != std::string::npos; });
}

struct DocumentCase {
    const char* what;
    std::vector<PsdLayerPlan> (*layers)();
    std::vector<Color32> expected;
    const char* warning;  // a piece of one warning, or "" for none at all
};

class RenderedDocument : public DocumentRenderTest, public testing::WithParamInterface<DocumentCase> {};

TEST_P(RenderedDocument, IsTheExpectedImage) {
    const DocumentCase& c = GetParam();
    const psd::Document document = Build(c.layers());
    const RenderResult result = Render(document);
    EXPECT_TRUE(result.errors.empty()) << result.errors.front();
    EXPECT_EQ(result.image.pixels, c.expected);
    if (*c.warning == '\0')
        EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
    else
        EXPECT_TRUE(Mentions(result.warnings, c.warning)) << (result.warnings.empty() ? "no warnings" : result.warnings.front());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderedDocument,
    testing::Values(
        DocumentCase{"top_layer_covers", [] { return std::vector{Pixel("a", kRed), Pixel("b", kBlue)}; }, {kBlue, kBlue}, ""},
        DocumentCase{"hidden_layer", [] { return std::vector{Pixel("a", kRed), Hidden(Pixel("b", kBlue))}; }, {kRed, kRed}, ""},
        DocumentCase{"hidden_group_hides_its_layers",
                     [] { return std::vector{Pixel("a", kRed), Divider(), Pixel("b", kBlue), Hidden(GroupRecord("g"))}; },
                     {kRed, kRed},
                     ""},
        DocumentCase{"hidden_base_hides_its_clipped_run",
                     [] { return std::vector{Pixel("a", kRed), Hidden(Pixel("base", kGreen)), Clipped(Pixel("c", kBlue))}; },
                     {kRed, kRed},
                     ""},
        DocumentCase{"clipped_to_a_group",
                     [] {
                         return std::vector{Divider(), Pixel("inside", kRed), GroupRecord("g"), Clipped(Pixel("c", kBlue))};
                     },
                     {kBlue, kBlue},
                     ""},
        // iOpa 128: half of blue over red.
        DocumentCase{"fill_opacity",
                     [] { return std::vector{Pixel("a", kRed), With(Pixel("b", kBlue), "iOpa", {128, 0, 0, 0})}; },
                     {Color32{127, 0, 128, 255}, Color32{127, 0, 128, 255}},
                     ""},
        DocumentCase{"group_mask",
                     [] { return std::vector{Pixel("a", kRed), Divider(), Pixel("b", kBlue), MaskLeftPixel(GroupRecord("g"))}; },
                     {kRed, kBlue},
                     ""},
        DocumentCase{"layer_mask",
                     [] { return std::vector{Pixel("a", kRed), MaskLeftPixel(Pixel("b", kBlue))}; },
                     {kRed, kBlue},
                     ""},
        DocumentCase{"group_mask_without_its_channel",
                     [] {
                         return std::vector{Pixel("a", kRed), Divider(), Pixel("b", kBlue), MaskLeftPixel(GroupRecord("g"), false)};
                     },
                     {kBlue, kBlue},
                     "mask with no channel -2; not applied"},
        DocumentCase{"divider_with_no_group",
                     [] { return std::vector{Pixel("a", kRed), Divider(), Pixel("b", kBlue)}; },
                     {kBlue, kBlue},
                     "group divider with no group open above it"},
        DocumentCase{"group_with_no_divider",
                     [] { return std::vector{Pixel("a", kRed), Pixel("b", kBlue), GroupRecord("g", "norm")}; },
                     {kBlue, kBlue},
                     "group with no divider below it"},
        DocumentCase{"clipped_with_no_base",
                     [] { return std::vector{Clipped(Pixel("a", kRed)), Pixel("b", Color32{0, 0, 255, 0})}; },
                     {kRed, kRed},
                     "clipped, but no layer below it to clip to; drawn unclipped"},
        DocumentCase{"clipped_at_the_bottom_of_a_group",
                     [] { return std::vector{Pixel("a", kRed), Divider(), Clipped(Pixel("b", kBlue)), GroupRecord("g")}; },
                     {kBlue, kBlue},
                     "clipped, but no layer below it to clip to"},
        DocumentCase{"unknown_blend_key",
                     [] {
                         PsdLayerPlan layer = Pixel("b", kBlue);
                         layer.blendKey = "xxxx";
                         return std::vector{Pixel("a", kRed), layer};
                     },
                     {kBlue, kBlue},
                     "blend mode 'xxxx' is not one the format names; drawn as normal"},
        DocumentCase{"effects_on",
                     [] { return std::vector{With(Pixel("a", kRed), "lfx2", Effects(true))}; },
                     {kRed, kRed},
                     "layer 0 \"a\": layer effects not drawn"},
        DocumentCase{"effects_switched_off", [] { return std::vector{With(Pixel("a", kRed), "lfx2", Effects(false))}; },
                     {kRed, kRed}, ""},
        DocumentCase{"adjustment_layer",
                     [] { return std::vector{Pixel("a", kRed), With(Pixel("invert", kClear), "nvrt", {})}; },
                     {Color32{0, 255, 255, 255}, Color32{0, 255, 255, 255}},
                     ""},
        DocumentCase{"adjustment_layer_masked",
                     [] { return std::vector{Pixel("a", kRed), MaskLeftPixel(With(Pixel("invert", kClear), "nvrt", {}))}; },
                     {kRed, Color32{0, 255, 255, 255}},
                     ""},
        DocumentCase{"damaged_adjustment_layer",
                     [] { return std::vector{Pixel("a", kRed), With(Pixel("levels", kClear), "levl", {0, 2, 0, 0})}; },
                     {kRed, kRed},
                     "adjustment layer ('levl'): additional information 'levl' ends at byte"},
        DocumentCase{"unknown_adjustment_version",
                     [] { return std::vector{Pixel("a", kRed), With(Pixel("exposure", kClear), "expA", {0, 9})}; },
                     {kRed, kRed},
                     "adjustment layer ('expA'): exposure version 9; not applied"},
        DocumentCase{"smart_filters",
                     [] {
                         const std::string descriptor = "....filterFX....";
                         return std::vector{With(Pixel("a", kRed), "SoLd", std::vector<uint8_t>(descriptor.begin(), descriptor.end()))};
                     },
                     {kRed, kRed},
                     "smart filters not applied"}),
    [](const testing::TestParamInfo<DocumentCase>& info) { return std::string(info.param.what); });

TEST_F(DocumentRenderTest, GroupSpriteAtItsBounds) {
    PsdLayerPlan right = Pixel("right", kBlue);
    right.bounds = psd::Bounds{0, 1, 1, 2};
    for (PsdChannelPlan& channel : right.channels) channel.plane.resize(1);
    const psd::Document document =
        Build({Pixel("below", kRed), Divider(), right, Hidden(GroupRecord("g")), Clipped(Pixel("shade", kGreen))});
    EXPECT_EQ(FindGroups(document, "g"), std::vector<int>{3});
    EXPECT_EQ(FindGroups(document, "3"), std::vector<int>{3});
    EXPECT_TRUE(FindGroups(document, "2").empty());  // a pixel layer, not a group
    EXPECT_TRUE(FindGroups(document, "h").empty());

    const RenderResult sprite = RenderGroup(document, 3, layers::DecodeTypeFor(document), decoder_, 2);
    EXPECT_EQ(sprite.region.left, 1);
    EXPECT_EQ(sprite.region.width, 1);
    EXPECT_EQ(sprite.image.pixels, std::vector<Color32>{kGreen});  // hidden group drawn; clipped layer with it
    EXPECT_EQ(sprite.layers, (std::vector<int>{2, 3, 4}));
}

TEST_F(DocumentRenderTest, NestedGroupPaths) {
    const psd::Document document =
        Build({Divider(), Divider(), Pixel("x", kRed), GroupRecord("b"), GroupRecord("a"), Divider(), GroupRecord("b")});
    EXPECT_EQ(FindGroups(document, "a/b"), std::vector<int>{3});
    EXPECT_EQ(FindGroups(document, "b"), std::vector<int>{6});
}

}  // namespace
}  // namespace liro::compose
