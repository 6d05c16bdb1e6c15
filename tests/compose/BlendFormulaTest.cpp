// Hand-worked pixels for every blend mode: B(b, s) for backdrop b and layer colour s, each case on
// the branch of the formula it is named for.
#include <gtest/gtest.h>

#include <string>

#include "compose/Blend.h"
#include "compose/BlendMode.h"

namespace liro::compose {
namespace {

struct SeparableCase {
    const char* what;
    const char* key;
    float b, s;
    float expected;
};

class SeparableMode : public testing::TestWithParam<SeparableCase> {};

TEST_P(SeparableMode, GivesTheHandWorkedValue) {
    const SeparableCase& c = GetParam();
    const std::optional<BlendMode> mode = BlendModeFromKey(c.key);
    ASSERT_TRUE(mode) << c.key;
    // The same value in every channel, and a different one in each to catch a channel mix-up.
    const Rgb result = Blend(*mode, Rgb{c.b, c.b, c.b}, Rgb{c.s, c.s, c.s});
    EXPECT_NEAR(result.r, c.expected, 1e-6f);
    EXPECT_NEAR(result.g, c.expected, 1e-6f);
    EXPECT_NEAR(result.b, c.expected, 1e-6f);
    const Rgb mixed = Blend(*mode, Rgb{c.b, 0.0f, 1.0f}, Rgb{c.s, 0.0f, 1.0f});
    EXPECT_NEAR(mixed.r, c.expected, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeparableMode,
    testing::Values(SeparableCase{"normal", "norm", 0.25f, 0.75f, 0.75f},
                    SeparableCase{"multiply", "mul ", 0.5f, 0.5f, 0.25f},
                    SeparableCase{"screen", "scrn", 0.5f, 0.5f, 0.75f},
                    SeparableCase{"overlay_dark_backdrop", "over", 0.25f, 0.5f, 0.25f},
                    SeparableCase{"overlay_light_backdrop", "over", 0.75f, 0.5f, 0.75f},
                    SeparableCase{"darken", "dark", 0.25f, 0.75f, 0.25f},
                    SeparableCase{"lighten", "lite", 0.25f, 0.75f, 0.75f},
                    SeparableCase{"colour_dodge", "div ", 0.25f, 0.5f, 0.5f},
                    SeparableCase{"colour_dodge_black_stays", "div ", 0.0f, 1.0f, 0.0f},
                    SeparableCase{"colour_dodge_white_layer", "div ", 0.5f, 1.0f, 1.0f},
                    SeparableCase{"colour_burn", "idiv", 0.75f, 0.5f, 0.5f},
                    SeparableCase{"colour_burn_white_stays", "idiv", 1.0f, 0.0f, 1.0f},
                    SeparableCase{"colour_burn_black_layer", "idiv", 0.5f, 0.0f, 0.0f},
                    SeparableCase{"hard_light_dark_layer", "hLit", 0.5f, 0.25f, 0.25f},
                    SeparableCase{"hard_light_light_layer", "hLit", 0.5f, 0.75f, 0.75f},
                    SeparableCase{"soft_light_dark_layer", "sLit", 0.5f, 0.25f, 0.375f},
                    SeparableCase{"soft_light_light_layer", "sLit", 0.64f, 0.75f, 0.72f},           // sqrt(b) = 0.8
                    SeparableCase{"soft_light_light_layer_dark_backdrop", "sLit", 0.125f, 0.75f, 0.234375f},  // D = 0.34375
                    SeparableCase{"difference", "diff", 0.25f, 0.75f, 0.5f},
                    SeparableCase{"exclusion", "smud", 0.25f, 0.75f, 0.625f},
                    SeparableCase{"linear_burn", "lbrn", 0.75f, 0.5f, 0.25f},
                    SeparableCase{"linear_burn_floor", "lbrn", 0.25f, 0.5f, 0.0f},
                    SeparableCase{"linear_dodge", "lddg", 0.25f, 0.5f, 0.75f},
                    SeparableCase{"linear_dodge_ceiling", "lddg", 0.75f, 0.5f, 1.0f},
                    SeparableCase{"vivid_light_burn_half", "vLit", 0.75f, 0.25f, 0.5f},
                    SeparableCase{"vivid_light_dodge_half", "vLit", 0.25f, 0.75f, 0.5f},
                    SeparableCase{"vivid_light_black_layer_on_white", "vLit", 1.0f, 0.0f, 0.0f},
                    SeparableCase{"vivid_light_white_layer_on_black", "vLit", 0.0f, 1.0f, 1.0f},
                    SeparableCase{"linear_light", "lLit", 0.25f, 0.75f, 0.75f},
                    SeparableCase{"linear_light_ceiling", "lLit", 0.75f, 0.75f, 1.0f},
                    SeparableCase{"pin_light_dark_layer", "pLit", 0.75f, 0.25f, 0.5f},
                    SeparableCase{"pin_light_light_layer", "pLit", 0.25f, 0.75f, 0.5f},
                    SeparableCase{"hard_mix_sum_one", "hMix", 0.5f, 0.5f, 1.0f},
                    SeparableCase{"hard_mix_sum_below_one", "hMix", 0.25f, 0.5f, 0.0f},
                    SeparableCase{"hard_mix_black_backdrop_stays", "hMix", 0.0f, 1.0f, 0.0f},
                    SeparableCase{"hard_mix_white_backdrop_stays", "hMix", 1.0f, 0.0f, 1.0f},
                    SeparableCase{"hard_mix_sum_one_in_levels", "hMix", 128.0f / 255, 127.0f / 255, 1.0f},
                    SeparableCase{"subtract", "fsub", 0.75f, 0.25f, 0.5f},
                    SeparableCase{"subtract_floor", "fsub", 0.25f, 0.75f, 0.0f},
                    SeparableCase{"divide", "fdiv", 0.25f, 0.5f, 0.5f},
                    SeparableCase{"divide_ceiling", "fdiv", 0.5f, 0.25f, 1.0f},
                    SeparableCase{"divide_by_black", "fdiv", 0.5f, 0.0f, 1.0f},
                    SeparableCase{"divide_black_by_black", "fdiv", 0.0f, 0.0f, 0.0f}),
    [](const testing::TestParamInfo<SeparableCase>& info) { return std::string(info.param.what); });

struct ColourCase {
    const char* what;
    const char* key;
    Rgb b, s;
    Rgb expected;
};

class NonSeparableMode : public testing::TestWithParam<ColourCase> {};

TEST_P(NonSeparableMode, GivesTheHandWorkedColour) {
    const ColourCase& c = GetParam();
    const std::optional<BlendMode> mode = BlendModeFromKey(c.key);
    ASSERT_TRUE(mode) << c.key;
    const Rgb result = Blend(*mode, c.b, c.s);
    EXPECT_NEAR(result.r, c.expected.r, 1e-5f);
    EXPECT_NEAR(result.g, c.expected.g, 1e-5f);
    EXPECT_NEAR(result.b, c.expected.b, 1e-5f);
}

// Lum(grey 0.5) = 0.5; SetLum(red, 0.5) = (1.2, 0.2, 0.2) clipped at the top to (1, 2/7, 2/7).
// Lum(0.5, 0.25, 0.25) = 0.325 and Sat = 0.25.
INSTANTIATE_TEST_SUITE_P(
    Cases, NonSeparableMode,
    testing::Values(ColourCase{"colour", "colr", {0.5f, 0.5f, 0.5f}, {1, 0, 0}, {1.0f, 2.0f / 7, 2.0f / 7}},
                    ColourCase{"luminosity", "lum ", {1, 0, 0}, {0.5f, 0.5f, 0.5f}, {1.0f, 2.0f / 7, 2.0f / 7}},
                    // SetSat(blue, 0.25) = (0, 0, 0.25), Lum 0.0275, lifted by 0.2975.
                    ColourCase{"hue", "hue ", {0.5f, 0.25f, 0.25f}, {0, 0, 1}, {0.2975f, 0.2975f, 0.5475f}},
                    // SetSat(b, 1) = (1, 0, 0), lifted by 0.025 to (1.025, 0.025, 0.025), clipped.
                    ColourCase{"saturation", "sat ", {0.5f, 0.25f, 0.25f}, {0, 0, 1}, {1.0f, 0.025f / 0.7f, 0.025f / 0.7f}},
                    ColourCase{"darker_colour_takes_the_layer", "dkCl", {0.5f, 0.5f, 0.5f}, {1, 0, 0}, {1, 0, 0}},
                    ColourCase{"lighter_colour_keeps_the_backdrop", "lgCl", {0.5f, 0.5f, 0.5f}, {1, 0, 0}, {0.5f, 0.5f, 0.5f}},
                    // Lum 0.3 both: a tie keeps the backdrop in both modes.
                    ColourCase{"darker_colour_tie", "dkCl", {0.3f, 0.3f, 0.3f}, {1, 0, 0}, {0.3f, 0.3f, 0.3f}},
                    ColourCase{"lighter_colour_tie", "lgCl", {0.3f, 0.3f, 0.3f}, {1, 0, 0}, {0.3f, 0.3f, 0.3f}},
                    // Lum 150.45 and 149.59 of 255: the same whole level, so the backdrop stays
                    // (the editor's composites decide so).
                    ColourCase{"darker_colour_within_a_level",
                               "dkCl",
                               {0, 1, 0},
                               {219.0f / 255, 142.0f / 255, 1.0f / 255},
                               {0, 1, 0}}),
    [](const testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.what); });

TEST(BlendKeys, EveryKeyTheFormatNamesRoundTrips) {
    const char* keys[] = {"pass", "norm", "diss", "dark", "mul ", "idiv", "lbrn", "dkCl", "lite", "scrn",
                          "div ", "lddg", "lgCl", "over", "sLit", "hLit", "vLit", "lLit", "pLit", "hMix",
                          "diff", "smud", "fsub", "fdiv", "hue ", "sat ", "colr", "lum "};
    ASSERT_EQ(std::size(keys), static_cast<size_t>(kBlendModeCount));
    for (const char* key : keys) {
        const std::optional<BlendMode> mode = BlendModeFromKey(key);
        ASSERT_TRUE(mode) << key;
        EXPECT_EQ(BlendKey(*mode), key);
    }
    EXPECT_FALSE(BlendModeFromKey("mul"));
    EXPECT_FALSE(BlendModeFromKey("xxxx"));
}

}  // namespace
}  // namespace liro::compose
