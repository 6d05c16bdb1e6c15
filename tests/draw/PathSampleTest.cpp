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
    // The share of pixels within 2 levels each reaches: the editor's anti-aliasing is its own (on
    // edge pixels it differs from the area under its chords by up to 13 levels), so these stay
    // near 99 % while every pixel inside or outside the shapes agrees.
    const struct {
        const char* name;
        double share;
    } documents[] = {{"path-operations-combine.psd", 0.980}, {"path-operations-combine-group.psd", 0.975},
                     {"path-operations-exclude.psd", 0.958}, {"path-operations-intersect-all.psd", 0.990},
                     {"path-operations-intersect-group.psd", 0.934}, {"path-operations-subtract-all.psd", 0.985},
                     {"path-operations-subtract-first.psd", 0.988}};
    for (const auto& [name, expectedShare] : documents) {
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
        EXPECT_GE(share, expectedShare);
        EXPECT_LE(worst, 14);
    }
}

}  // namespace
}  // namespace liro::draw
