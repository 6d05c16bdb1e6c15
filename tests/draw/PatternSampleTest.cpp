// The editor's pattern fill layer, drawn again from the document's patterns and compared with
// the pixels it stores.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "draw/Pattern.h"
#include "host/JobSystem.h"
#include "host/LayerDecoder.h"
#include "layers/DecodeType.h"
#include "layers/LayerImage.h"
#include "psd/ByteReader.h"
#include "psd/Descriptor.h"
#include "TestLibrary.h"

namespace liro::draw {
namespace {

TEST(PatternSampleTest, EditorsPatternFillIsItsPatternTiledFromTheOrigin) {
    host::JobSystem jobs{2};
    host::LayerDecoder decoder{test::TestLibrary(), jobs};
    const psd::Document document = psd::ReadFile(std::string(LIRO_LIVE_SAMPLES_DIR) + "/layers-pattern-fill.psd");
    std::vector<std::string> warnings;
    const std::map<std::string, Pattern> patterns = ReadPatterns(document, warnings);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    ASSERT_EQ(patterns.size(), 1u);
    const psd::Layer& layer = document.layers.at(0);
    psd::ByteReader reader = psd::AreaOf(document, *layer.FindInformation("PtFl"), "PtFl");
    const psd::Descriptor fill = psd::ReadVersionedDescriptor(reader);
    const std::string id = fill.Object("Ptrn")->TextOr("Idnt", "");
    ASSERT_EQ(patterns.count(id), 1u);
    const Pattern& pattern = patterns.at(id);
    EXPECT_EQ(pattern.width, 128);
    EXPECT_EQ(pattern.height, 128);
    const layers::Image stored = layers::DecodeLayerImage(document, layer, layers::DecodeTypeFor(document), decoder);
    int worst = 0;
    for (int32_t y = 0; y < stored.height; ++y)
        for (int32_t x = 0; x < stored.width; ++x) {
            const Color32 s = stored.pixels[size_t(y) * stored.width + x];
            const Color32 d = SamplePattern(pattern, PatternPlacement{}, layer.bounds.left + x, layer.bounds.top + y);
            worst = std::max({worst, std::abs(s.r - d.r), std::abs(s.g - d.g), std::abs(s.b - d.b), std::abs(s.a - d.a)});
        }
    EXPECT_EQ(worst, 0);
}

}  // namespace
}  // namespace liro::draw
