// Every editor-saved document of samples/live (fill layers, shapes, adjustment layers, layer
// effects, artboards, fill opacity) rendered from its layers and compared with the editor's own
// composite, both over white. Each document renders within 2 levels on at least 99 % of its
// pixels, or is listed below with the share it reaches and what is not drawn yet; a listed
// document that falls below its share, or one that passes 99 % while still listed, fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "compose/DocumentRender.h"
#include "host/JobSystem.h"
#include "host/LayerDecoder.h"
#include "SampleCompare.h"
#include "TestLibrary.h"

namespace liro::compose {
namespace {

struct Shortfall {
    double share;        // the fraction of pixels within 2 levels it reaches today
    const char* reason;  // what the render does not draw yet
};

// clang-format off
const std::map<std::string, Shortfall> kShortfalls = {
    {"0layers_tblocks.psd", {0.9579, "no layer records: the document is its merged image"}},
    {"adjustments-adjustment_backdrop_test.psd", {0.1510, "adjustment layers (curv); fill layers (GdFl, SoCo)"}},
    {"adjustments-adjustment_clipping.psd", {0.0000, "adjustment layers (curv); fill layers (GdFl)"}},
    {"adjustments-adjustment_nested_composition_1.psd", {0.1260, "adjustment layers (curv, expA); fill layers (SoCo)"}},
    {"adjustments-adjustment_nested_composition_2.psd", {0.0216, "adjustment layers (curv); fill layers (SoCo)"}},
    {"adjustments-adjustment_nested_composition_4.psd", {0.0000, "adjustment layers (curv, expA); fill layers (SoCo)"}},
    {"adjustments-brightnesscontrast_grayscale.psd", {0.0254, "adjustment layers (CgEd, brit)"}},
    {"adjustments-brightnesscontrast_legacy_rgb.psd", {0.5002, "adjustment layers (brit)"}},
    {"adjustments-brightnesscontrast_rgb.psd", {0.0073, "adjustment layers (CgEd, brit)"}},
    {"adjustments-curves_grayscale.psd", {0.2523, "adjustment layers (curv)"}},
    {"adjustments-curves_rgb.psd", {0.0007, "adjustment layers (curv)"}},
    {"adjustments-exposure_rgb.psd", {0.0016, "adjustment layers (expA)"}},
    {"adjustments-huesaturation_colorize_rgb.psd", {0.0001, "adjustment layers (hue2)"}},
    {"adjustments-huesaturation_rgb.psd", {0.0254, "adjustment layers (hue2)"}},
    {"adjustments-invert_grayscale.psd", {0.5086, "adjustment layers (nvrt)"}},
    {"adjustments-invert_rgb.psd", {0.5050, "adjustment layers (nvrt)"}},
    {"adjustments-levels_rgb.psd", {0.0012, "adjustment layers (levl)"}},
    {"adjustments-posterize_rgb.psd", {0.0196, "adjustment layers (post)"}},
    {"adjustments-threshold_rgb.psd", {0.0002, "adjustment layers (thrs)"}},
    {"advanced-blending.psd", {0.9386, "layer effects; fill layers (SoCo); artboard background; vector shapes"}},
    {"clip-adjustment.psd", {0.9599, "adjustment layers (hue2)"}},
    {"effects-double-stroke-effects.psd", {0.8046, "layer effects; vector shapes"}},
    {"effects-stroke-composite.psd", {0.7767, "layer effects; vector shapes"}},
    {"effects-stroke-effects.psd", {0.6970, "layer effects; fill layers (GdFl); vector shapes"}},
    {"gradient-fill.psd", {0.9740, "32-bit documents blend in linear light (the soft edges)"}},
    {"history.psd", {0.0000, "no layer records: the document is its merged image"}},
    {"transparency-fill-opacity.psd", {0.8574, "layer effects"}},
    {"transparency-knockout-isolated-groups.psd", {0.8889, "layer effects; fill layers (GdFl, SoCo); vector shapes"}},
};
// clang-format on

std::vector<std::string> LiveSamples() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(LIRO_LIVE_SAMPLES_DIR))
        if (entry.path().extension() == ".psd") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(LiveSampleRenderTest, EveryDocumentRendersLikeTheEditorsCompositeOrIsListed) {
    host::JobSystem jobs{4};
    host::LayerDecoder decoder{test::TestLibrary(), jobs};
    const std::vector<std::string> names = LiveSamples();
    EXPECT_EQ(names.size(), 73u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const psd::Document document = psd::ReadFile(std::string(LIRO_LIVE_SAMPLES_DIR) + "/" + name);
        const layers::LayerPlanes planes = layers::DecodeTypeFor(document);
        const RenderResult result = RenderDocument(document, planes, decoder, 4);
        const layers::Image stored = layers::DecodeCompositeImage(document, planes, decoder);
        const test::Closeness closeness = test::Compare(result.image, stored);
        std::printf("%-52s %8.4f%% within 2, max %3d, mean %7.3f\n", name.c_str(), 100.0 * closeness.withinTwo,
                    closeness.maxDifference, closeness.meanDifference);
        const auto listed = kShortfalls.find(name);
        if (listed == kShortfalls.end()) {
            EXPECT_GE(closeness.withinTwo, 0.99);
            continue;
        }
        EXPECT_GE(closeness.withinTwo, listed->second.share - 0.0005) << listed->second.reason;
        EXPECT_LT(closeness.withinTwo, 0.99) << "now within 2 levels on 99 %: take it off the list";
    }
}

}  // namespace
}  // namespace liro::compose
