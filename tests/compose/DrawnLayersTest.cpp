// What a render draws, decided from the structure alone, is what the compositor draws: on every
// editor-saved document of samples/compose, for the whole document and for each group.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "compose/DocumentRender.h"
#include "compose/DrawnLayers.h"
#include "host/JobSystem.h"
#include "host/LayerDecoder.h"
#include "TestLibrary.h"

namespace liro::compose {
namespace {

TEST(DrawnLayersTest, TheStructureNamesWhatTheCompositorDraws) {
    host::JobSystem jobs{2};
    host::LayerDecoder decoder{test::TestLibrary(), jobs};
    size_t groups = 0;
    for (const auto& entry : std::filesystem::directory_iterator(LIRO_COMPOSE_SAMPLES_DIR)) {
        if (entry.path().extension() != ".psd") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const psd::Document document = psd::ReadFile(entry.path().string());
        const layers::LayerPlanes planes = layers::DecodeTypeFor(document);
        EXPECT_EQ(LayersDrawnByDocument(document), RenderDocument(document, planes, decoder, 1).layers);
        for (const psd::Layer& layer : document.layers) {
            if (!IsGroup(layer)) continue;
            ++groups;
            EXPECT_EQ(LayersDrawnByGroup(document, layer.index), RenderGroup(document, layer.index, planes, decoder, 1).layers)
                << "group " << layer.index;
        }
    }
    EXPECT_GT(groups, 5u);
}

}  // namespace
}  // namespace liro::compose
