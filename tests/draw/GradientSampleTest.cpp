// The editor's gradient fill layers that store their pixels, drawn again from their descriptors
// and compared with those pixels: the measure of how the editor lays out and blends gradients.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "draw/Gradient.h"
#include "host/JobSystem.h"
#include "host/LayerDecoder.h"
#include "layers/DecodeType.h"
#include "layers/LayerImage.h"
#include "psd/ByteReader.h"
#include "psd/Descriptor.h"
#include "TestLibrary.h"

namespace liro::draw {
namespace {

struct Measured {
    double share = 0;  // pixels whose colour and opacity are within 2 levels
    int worst = 0;
};

// Where the stored layer is opaque enough for its colour to mean something, the drawn colour and
// opacity against the stored ones.
Measured MeasureLayer(const psd::Document& document, const psd::Layer& layer, const layers::Image& stored) {
    const psd::InformationArea* area = layer.FindInformation("GdFl");
    psd::ByteReader reader = psd::AreaOf(document, *area, "GdFl");
    const psd::Descriptor fill = psd::ReadVersionedDescriptor(reader);
    std::vector<std::string> problems;
    const Gradient gradient = ReadGradient(*fill.Object("Grad"), fill.EnumOr("gradientsInterpolationMethod", ""), problems);
    const GradientPlacement placement = ReadGradientPlacement(fill);
    const bool shape = layer.FindInformation("vmsk") || layer.FindInformation("vsms");
    const Box box = placement.alignWithLayer
                        ? (shape ? Box{double(layer.bounds.left + 1), double(layer.bounds.top + 1), double(layer.bounds.right - 1), double(layer.bounds.bottom - 1)} : Box{double(layer.bounds.left), double(layer.bounds.top), double(layer.bounds.right), double(layer.bounds.bottom)})
                        : Box{0, 0, double(document.width), double(document.height)};
    const GradientField field(placement, box);
    Measured measured;
    size_t close = 0, counted = 0;
    for (int32_t y = 0; y < stored.height; ++y)
        for (int32_t x = 0; x < stored.width; ++x) {
            const Color32 s = stored.pixels[size_t(y) * stored.width + x];
            const Rgba d = gradient.At(field.At(layer.bounds.left + x, layer.bounds.top + y));
            int worst = std::abs(int(std::lround(d.a * 255)) - s.a);
            if (s.a > 64) {
                worst = std::max({worst, std::abs(int(std::lround(d.r * 255)) - s.r), std::abs(int(std::lround(d.g * 255)) - s.g),
                                  std::abs(int(std::lround(d.b * 255)) - s.b)});
            }
            if (s.a == 0 && d.a > 0.99) continue;  // cut away by a shape
            ++counted;
            if (worst <= 2) ++close;
            measured.worst = std::max(measured.worst, worst);
        }
    measured.share = counted ? double(close) / double(counted) : 1;
    return measured;
}

// Layers drawn differently from the editor, with the share they reach: the reversed diamond
// (the editor's ends of a reversed diamond round in a way not found yet) and the noise
// gradients, whose random colours come from the editor's own generator.
struct Listed {
    const char* document;
    const char* layer;
    int occurrence;  // among the document's layers of that name, bottom-most first
    double share;
};
constexpr Listed kListed[] = {
    {"gradient-styles.psd", "Diamond", 1, 0.39},
    {"gradient-styles.psd", "Roughness 100", 0, 0},
    {"gradient-styles.psd", "Roughness 100 + Restrict Colors", 0, 0},
    {"gradient-styles.psd", "Roughness 50 + Transparency", 0, 0},
    {"gradient-styles.psd", "Roughness 50 + R 0-0", 0, 0},
    {"gradient-styles.psd", "Roughness 0 + R 0-0", 0, 0},
};

TEST(GradientSampleTest, EditorsGradientFillsAreDrawnFromTheirDescriptors) {
    host::JobSystem jobs{2};
    host::LayerDecoder decoder{test::TestLibrary(), jobs};
    for (const char* name : {"layers-gradient-fill.psd", "gradient-styles.psd", "adjustments-adjustment_backdrop_test.psd"}) {
        const psd::Document document = psd::ReadFile(std::string(LIRO_LIVE_SAMPLES_DIR) + "/" + name);
        const layers::LayerPlanes planes = layers::DecodeTypeFor(document);
        std::map<std::string, int> seen;
        for (const psd::Layer& layer : document.layers) {
            if (layer.FindInformation("GdFl") == nullptr || layer.bounds.Empty()) continue;
            const int occurrence = seen[layer.name]++;
            SCOPED_TRACE(std::string(name) + " " + layer.name + " #" + std::to_string(occurrence));
            const layers::Image stored = layers::DecodeLayerImage(document, layer, planes, decoder);
            const Measured measured = MeasureLayer(document, layer, stored);
            std::printf("%-44s %-36s %7.3f%% worst %3d\n", name, layer.name.c_str(), 100 * measured.share, measured.worst);
            double expected = 0.99;
            for (const Listed& listed : kListed)
                if (listed.document == std::string(name) && listed.layer == layer.name && listed.occurrence == occurrence)
                    expected = listed.share;
            EXPECT_GE(measured.share, expected);
        }
    }
}

}  // namespace
}  // namespace liro::draw
