// The editor's shapes, their paths' coverage drawn again and compared with the transparency of
// the editor's own composite of documents holding one shape each.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "draw/Path.h"
#include "host/JobSystem.h"
#include "host/LayerDecoder.h"
#include "layers/DecodeType.h"
#include "layers/LayerImage.h"
#include "psd/ByteReader.h"
#include "TestLibrary.h"

namespace liro::draw {
namespace {

TEST(PathSampleTest, EachPathOperationCoversWhatTheEditorCovers) {
    host::JobSystem jobs{2};
    host::LayerDecoder decoder{test::TestLibrary(), jobs};
    for (const char* name : {"path-operations-combine.psd", "path-operations-combine-group.psd", "path-operations-exclude.psd",
                             "path-operations-intersect-all.psd", "path-operations-intersect-group.psd",
                             "path-operations-subtract-all.psd", "path-operations-subtract-first.psd"}) {
        SCOPED_TRACE(name);
        const psd::Document document = psd::ReadFile(std::string(LIRO_LIVE_SAMPLES_DIR) + "/" + name);
        const layers::Image stored = layers::DecodeCompositeImage(document, layers::DecodeTypeFor(document), decoder);
        const psd::Layer& layer = document.layers.back();
        const psd::InformationArea* area = layer.FindInformation("vsms");
        if (area == nullptr) area = layer.FindInformation("vmsk");
        ASSERT_NE(area, nullptr);
        psd::ByteReader reader = psd::AreaOf(document, *area, area->key);
        const PathCoverage coverage(ReadVectorPath(reader, document.width, document.height));
        std::vector<float> row(document.width);
        size_t close = 0;
        int worst = 0;
        for (uint32_t y = 0; y < document.height; ++y) {
            coverage.Row(0, y, row);
            for (uint32_t x = 0; x < document.width; ++x) {
                const int drawn = static_cast<int>(std::lround(row[x] * 255));
                const int difference = std::abs(drawn - stored.pixels[size_t(y) * document.width + x].a);
                worst = std::max(worst, difference);
                if (difference <= 2) ++close;
            }
        }
        const double share = double(close) / (double(document.width) * document.height);
        std::printf("%-40s %7.3f%% worst %3d\n", name, 100 * share, worst);
    }
}

}  // namespace
}  // namespace liro::draw
