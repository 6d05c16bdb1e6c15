// Every editor-saved document of samples/compose rendered from its layers and compared with the
// editor's own composite over an opaque backdrop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "compose/DocumentRender.h"
#include "host/JobSystem.h"
#include "host/LayerDecoder.h"
#include "SampleCompare.h"
#include "TestLibrary.h"

namespace liro::compose {
namespace {

std::string ComposeSample(const std::string& name) { return std::string(LIRO_COMPOSE_SAMPLES_DIR) + "/" + name; }

std::vector<std::string> ComposeSamples() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(LIRO_COMPOSE_SAMPLES_DIR))
        if (entry.path().extension() == ".psd") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SampleRenderTest : public ::testing::Test {
protected:
    host::JobSystem jobs_{4};
    host::LayerDecoder decoder_{test::TestLibrary(), jobs_};
};

// Within 2 levels on at least 99 % of pixels, except where the editor draws what the render does
// not: dissolve's noise is the editor's own (the proportion of pixels shown must agree), an
// adjustment layer clipped to a layer of clipping-mask2 (its base's gradient overlay is drawn), a
// document whose composite is cut short in the file (the render still succeeds), and documents
// whose file says it keeps no real composite (only a placeholder to compare with).
TEST_F(SampleRenderTest, EveryDocumentRendersLikeTheEditorsComposite) {
    size_t documents = 0;
    for (const std::string& name : ComposeSamples()) {
        SCOPED_TRACE(name);
        ++documents;
        const psd::Document document = psd::ReadFile(ComposeSample(name));
        const layers::LayerPlanes planes = layers::DecodeTypeFor(document);
        const RenderResult result = RenderDocument(document, planes, decoder_, 4);
        EXPECT_TRUE(result.errors.empty());
        if (name == "group-divider-blend-mode.psd") {  // one empty pass-through group
            EXPECT_THROW(layers::DecodeCompositeImage(document, planes, decoder_), psd::ReadError);
            EXPECT_TRUE(std::all_of(result.image.pixels.begin(), result.image.pixels.end(),
                                    [](const Color32& pixel) { return pixel.a == 0; }));
            continue;
        }
        if (!document.compositeStored) {  // the file keeps a placeholder, not the editor's image
            std::printf("%-30s composite not stored\n", name.c_str());
            continue;
        }
        const layers::Image stored = layers::DecodeCompositeImage(document, planes, decoder_);
        const test::Closeness closeness = test::Compare(result.image, stored);
        std::printf("%-30s %8.4f%% within 2, max %3d, mean %.3f\n", name.c_str(), 100.0 * closeness.withinTwo,
                    closeness.maxDifference, closeness.meanDifference);
        for (const std::string& warning : result.warnings) std::printf("    %s\n", warning.c_str());
        if (name == "dissolve.psd") {
            const auto shown = [](const layers::Image& image) {
                return static_cast<double>(std::count_if(image.pixels.begin(), image.pixels.end(),
                                                         [](const Color32& pixel) { return pixel.a != 0; })) /
                       static_cast<double>(image.pixels.size());
            };
            EXPECT_NEAR(shown(result.image), shown(stored), 0.03);
        } else if (name == "clipping-mask2.psd") {
            // The base's gradient overlay is drawn over its clipped run; what is left is the
            // brightness/contrast adjustment clipped to "Rounded Rectangle 3".
            EXPECT_GE(closeness.withinTwo, 0.9600);
            for (const std::string& warning : result.warnings) EXPECT_EQ(warning.find("effect"), std::string::npos) << warning;
        } else {
            EXPECT_GE(closeness.withinTwo, 0.99);
        }
    }
    EXPECT_EQ(documents, 35u);
}

// Per blend mode: how close each mode's cells of rgb-blend-modes.psd come (a duck over a rainbow
// and a rainbow over a duck, both at full opacity).
TEST_F(SampleRenderTest, ReportEveryModeCell) {
    const psd::Document document = psd::ReadFile(ComposeSample("rgb-blend-modes.psd"));
    const layers::LayerPlanes planes = layers::DecodeTypeFor(document);
    const RenderResult result = RenderDocument(document, planes, decoder_, 4);
    const layers::Image stored = layers::DecodeCompositeImage(document, planes, decoder_);
    for (const psd::Layer& group : document.layers) {
        if (!IsGroup(group) || group.parent < 0) continue;
        psd::Bounds box{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
        for (const psd::Layer& layer : document.layers)
            if (layer.parent == group.index && !layer.bounds.Empty()) {
                box.top = std::min(box.top, std::max(layer.bounds.top, 0));
                box.left = std::min(box.left, std::max(layer.bounds.left, 0));
                box.bottom = std::max(box.bottom, std::min<int32_t>(layer.bounds.bottom, document.height));
                box.right = std::max(box.right, std::min<int32_t>(layer.bounds.right, document.width));
            }
        size_t close = 0, total = 0;
        int worst = 0;
        for (int32_t y = box.top; y < box.bottom; ++y)
            for (int32_t x = box.left; x < box.right; ++x) {
                const size_t i = static_cast<size_t>(y) * document.width + x;
                const Color32 a = test::OverWhite(result.image.pixels[i]), b = test::OverWhite(stored.pixels[i]);
                const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
                worst = std::max(worst, d);
                close += d <= 2;
                ++total;
            }
        std::printf("cell %-12s %s %8.4f%% within 2, max %3d\n", group.name.c_str(),
                    document.layers[group.parent].name.substr(0, 4).c_str(), 100.0 * close / total, worst);
    }
}

}  // namespace
}  // namespace liro::compose
