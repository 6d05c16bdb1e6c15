// Adjustment nodes: the backdrop composited so far, changed and composited back with the node's
// coverage and opacity, its alpha kept; clipped, only the base's run; in an isolated group, only
// the group's content.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ComposeNodes.h"
#include "PixelPrinting.h"
#include "compose/Compositor.h"

namespace liro::compose {
namespace {

using test::GroupOf;
using test::ImageLayer;

class Invert final : public Adjustment {
public:
    void Apply(float* rgba, int32_t count) const override {
        for (int32_t i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c) rgba[i * 4 + c] = 1.0f - rgba[i * 4 + c];
    }
};

// An inverting adjustment over one pixel, its coverage (mask) `coverage`.
RenderNode Inverted(uint8_t coverage = 255, float opacity = 1.0f) {
    RenderNode node = ImageLayer({Color32{0, 0, 0, coverage}}, 1);
    node.opacity = opacity;
    node.adjustment = std::make_shared<Invert>();
    return node;
}

constexpr Color32 kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255}, kClear{0, 0, 0, 0};

struct AdjustmentCase {
    const char* what;
    std::vector<RenderNode> (*nodes)();
    std::vector<Color32> expected;  // a 2 x 1 region
};

class Adjusted : public testing::TestWithParam<AdjustmentCase> {};

TEST_P(Adjusted, IsTheHandWorkedValue) {
    EXPECT_EQ(Composite(GetParam().nodes(), Region{0, 0, 2, 1}, 1).pixels, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Adjusted,
    testing::Values(
        // Red inverted is cyan; the pixel the adjustment does not cover stays red.
        AdjustmentCase{"inverts_what_it_covers", [] { return std::vector{ImageLayer({kRed, kRed}, 2), Inverted()}; },
                       {{0, 255, 255, 255}, kRed}},
        // Half opacity: halfway from red to cyan, 0.5 each, 128 to the nearest level.
        AdjustmentCase{"opacity_fades_it",
                       [] { return std::vector{ImageLayer({kRed, kRed}, 2), Inverted(255, 0.5f)}; },
                       {{128, 128, 128, 255}, kRed}},
        // Coverage 0 (a black mask) leaves the backdrop alone.
        AdjustmentCase{"no_coverage_no_change", [] { return std::vector{ImageLayer({kRed, kRed}, 2), Inverted(0)}; },
                       {kRed, kRed}},
        // The backdrop keeps its alpha: half-transparent red becomes half-transparent cyan, and
        // nothing appears over transparency.
        AdjustmentCase{"backdrop_alpha_stays",
                       [] { return std::vector{ImageLayer({Color32{255, 0, 0, 128}}, 1), Inverted()}; },
                       {{0, 255, 255, 128}, kClear}},
        // Clipped to a half-transparent white base over blue: the base's run (white turned
        // black, alpha 128) lies over blue, 255 (1 - 128/255) = 127 of it left; the blue outside
        // the base is untouched.
        AdjustmentCase{"clipped_changes_only_its_base",
                       [] {
                           RenderNode base = ImageLayer({Color32{255, 255, 255, 128}}, 1);
                           base.clipped.push_back(Inverted());
                           return std::vector{ImageLayer({kBlue, kBlue}, 2), std::move(base)};
                       },
                       {{0, 0, 127, 255}, kBlue}},
        // In an isolated group it sees only the group's content: white inverted to black over red.
        AdjustmentCase{"isolated_group_content_only",
                       [] {
                           return std::vector{ImageLayer({kRed, kRed}, 2),
                                              GroupOf({ImageLayer({kWhite}, 1), Inverted()}, BlendMode::Normal),
                                              GroupOf({Inverted()}, BlendMode::Normal)};
                       },
                       {{0, 0, 0, 255}, kRed}},
        // In a pass-through group it sees the backdrop below the group too.
        AdjustmentCase{"pass_through_group_sees_the_backdrop",
                       [] { return std::vector{ImageLayer({kRed, kRed}, 2), GroupOf({Inverted()}, BlendMode::PassThrough)}; },
                       {{0, 255, 255, 255}, kRed}}),
    [](const testing::TestParamInfo<AdjustmentCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace liro::compose
