// The compositor on small trees built by hand: how one layer composites, clipping, fill against
// opacity, isolated against pass-through groups, group masks, dissolve, and the same image from
// any number of threads.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "PixelPrinting.h"
#include "compose/Compositor.h"

namespace liro::compose {
namespace {

RenderNode Layer(std::vector<Color32> pixels, int32_t width, BlendMode mode = BlendMode::Normal, float opacity = 1.0f,
                 float fill = 1.0f) {
    RenderNode node;
    node.mode = mode;
    node.opacity = opacity;
    node.fill = fill;
    node.SetPixels(layers::Image{width, static_cast<int32_t>(pixels.size()) / width, std::move(pixels)});
    return node;
}

RenderNode Solid(Color32 colour, BlendMode mode = BlendMode::Normal, float opacity = 1.0f, float fill = 1.0f) {
    return Layer({colour}, 1, mode, opacity, fill);
}

RenderNode Group(std::vector<RenderNode> children, BlendMode mode, float opacity = 1.0f) {
    RenderNode node;
    node.group = true;
    node.mode = mode;
    node.opacity = opacity;
    node.children = std::move(children);
    return node;
}

Color32 One(const std::vector<RenderNode>& nodes) { return Composite(nodes, Region{0, 0, 1, 1}, 1).pixels.at(0); }

constexpr Color32 kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255}, kGrey{128, 128, 128, 255};

struct PixelCase {
    const char* what;
    std::vector<RenderNode> (*nodes)();
    Color32 expected;
};

class OnePixel : public testing::TestWithParam<PixelCase> {};

TEST_P(OnePixel, IsTheHandWorkedValue) { EXPECT_EQ(One(GetParam().nodes()), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, OnePixel,
    testing::Values(
        // (1 - 0.5) (200, 100, 0) + 0.5 (0, 100, 200)
        PixelCase{"normal_at_half_opacity",
                  [] { return std::vector{Solid({200, 100, 0, 255}), Solid({0, 100, 200, 255}, BlendMode::Normal, 0.5f)}; },
                  {100, 100, 100, 255}},
        // Over transparency a blend mode has nothing to blend with: the layer's own colour.
        PixelCase{"multiply_over_transparency",
                  [] { return std::vector{Solid({100, 150, 200, 128}, BlendMode::Multiply)}; },
                  {100, 150, 200, 128}},
        // ab = 128/255: ao = 1, co = (1 - ab) s + ab (b s) = (0, 0, 127/255)
        PixelCase{"multiply_over_half_transparent_backdrop",
                  [] { return std::vector{Solid({255, 0, 0, 128}), Solid(kBlue, BlendMode::Multiply)}; },
                  {0, 0, 127, 255}},
        // Fill opacity and opacity both scale a lone layer.
        PixelCase{"fill_opacity_scales_the_pixels",
                  [] { return std::vector{Solid(kWhite), Solid(kRed, BlendMode::Normal, 1.0f, 0.5f)}; },
                  {255, 128, 128, 255}},
        // A clipped layer keeps the base's alpha and takes the base's place.
        PixelCase{"clipped_layer_keeps_the_base_alpha",
                  [] {
                      RenderNode base = Solid({255, 255, 255, 128});
                      base.clipped.push_back(Solid(kRed));
                      return std::vector{std::move(base)};
                  },
                  {255, 0, 0, 128}},
        // A base of fill 0 draws nothing of its own but still clips.
        PixelCase{"base_of_fill_zero_still_clips",
                  [] {
                      RenderNode base = Solid(kWhite, BlendMode::Normal, 1.0f, 0.0f);
                      base.clipped.push_back(Solid(kRed));
                      return std::vector{std::move(base)};
                  },
                  {255, 0, 0, 255}},
        // The base's opacity fades the whole run.
        PixelCase{"base_opacity_fades_the_run",
                  [] {
                      RenderNode base = Solid(kWhite, BlendMode::Normal, 0.5f);
                      base.clipped.push_back(Solid(kRed));
                      return std::vector{std::move(base)};
                  },
                  {255, 0, 0, 128}},
        // A clipped layer over a transparent pixel of its base shows nothing.
        PixelCase{"nothing_outside_the_base",
                  [] {
                      RenderNode base = Solid({255, 255, 255, 0});
                      base.clipped.push_back(Solid(kRed));
                      return std::vector{Solid(kBlue), std::move(base)};
                  },
                  kBlue},
        // The run composites onto the base alone, then with the base's mode onto the backdrop:
        // white base, multiply grey on it = grey; grey multiplied onto red = (128, 0, 0).
        PixelCase{"run_goes_down_with_the_base_mode",
                  [] {
                      RenderNode base = Solid(kWhite, BlendMode::Multiply);
                      base.clipped.push_back(Solid(kGrey, BlendMode::Multiply));
                      return std::vector{Solid(kRed), std::move(base)};
                  },
                  {128, 0, 0, 255}},
        // Multiply grey inside a pass-through group reaches the red backdrop ...
        PixelCase{"pass_through_group_blends_into_the_backdrop",
                  [] { return std::vector{Solid(kRed), Group({Solid(kGrey, BlendMode::Multiply)}, BlendMode::PassThrough)}; },
                  {128, 0, 0, 255}},
        // ... an isolated group multiplies it onto transparency, then lays grey over red.
        PixelCase{"isolated_group_renders_on_transparency",
                  [] { return std::vector{Solid(kRed), Group({Solid(kGrey, BlendMode::Multiply)}, BlendMode::Normal)}; },
                  kGrey},
        // A pass-through group's opacity fades its children's effect: halfway from red to blue (127.5).
        PixelCase{"pass_through_group_opacity",
                  [] { return std::vector{Solid(kRed), Group({Solid(kBlue)}, BlendMode::PassThrough, 0.5f)}; },
                  {128, 0, 128, 255}},
        // An isolated group in screen mode: its content screened onto the backdrop.
        PixelCase{"isolated_group_blend_mode",
                  [] { return std::vector{Solid(kRed), Group({Solid(kBlue)}, BlendMode::Screen)}; },
                  {255, 0, 255, 255}},
        // A pass-through group's clipped run sees the group's children blended into the
        // backdrop: exclusion of red on white is cyan, lighter colour of green against cyan
        // keeps cyan.
        PixelCase{"pass_through_base_run_sees_the_backdrop",
                  [] {
                      RenderNode group = Group({Solid(kRed, BlendMode::Exclusion)}, BlendMode::PassThrough);
                      group.clipped.push_back(Solid({0, 255, 0, 255}, BlendMode::LighterColor));
                      return std::vector{Solid(kWhite), std::move(group)};
                  },
                  {0, 255, 255, 255}},
        // Over transparency, the same run covers the group's content inside its shape.
        PixelCase{"pass_through_base_run_over_transparency",
                  [] {
                      RenderNode group = Group({Solid({255, 0, 0, 64})}, BlendMode::PassThrough);
                      group.clipped.push_back(Solid({0, 255, 0, 255}));
                      return std::vector{std::move(group)};
                  },
                  {0, 255, 0, 64}}),
    [](const testing::TestParamInfo<PixelCase>& info) { return std::string(info.param.what); });

TEST(Compositor, GroupMaskCutsTheGroup) {
    RenderNode group = Group({Layer({kBlue, kBlue}, 2)}, BlendMode::Normal);
    group.mask = ContentOf(layers::Image{2, 1, {Color32{0, 0, 0, 0}, Color32{0, 0, 0, 255}}});
    group.maskPlace = Placement{0, 0, 2, 1};
    const layers::Image image = Composite({Layer({kRed, kRed}, 2), std::move(group)}, Region{0, 0, 2, 1}, 1);
    EXPECT_EQ(image.pixels[0], kRed);
    EXPECT_EQ(image.pixels[1], kBlue);
}

TEST(Compositor, LayerPlacedInTheRegion) {
    RenderNode layer = Layer({kRed, kBlue}, 1);  // 1 x 2 at (1, 0) in a region starting at (1, 1)
    layer.place.left = 1;
    const layers::Image image = Composite({std::move(layer)}, Region{1, 1, 2, 2}, 1);
    const Color32 clear{0, 0, 0, 0};
    EXPECT_EQ(image.pixels, (std::vector<Color32>{kBlue, clear, clear, clear}));
}

// Dissolve shows each pixel fully or not at all, in proportion to its alpha.
TEST(Compositor, DissolveShowsPixelsInProportion) {
    const int32_t side = 128;
    const std::vector<Color32> pixels(static_cast<size_t>(side) * side, kRed);
    const layers::Image image =
        Composite({Layer(pixels, side, BlendMode::Dissolve, 0.25f)}, Region{0, 0, side, side}, 2);
    size_t shown = 0;
    for (const Color32& pixel : image.pixels) {
        ASSERT_TRUE(pixel.a == 0 || pixel == kRed) << pixel;
        shown += pixel.a != 0;
    }
    EXPECT_NEAR(static_cast<double>(shown) / image.pixels.size(), 0.25, 0.02);
}

// Every mode in nested groups, clipped runs and masks, over rows shared by 1 to 8 threads: the
// same image each time (and, under ThreadSanitizer, no race).
TEST(Compositor, AnyThreadCountGivesTheSameImage) {
    const int32_t width = 37, height = 71;
    std::mt19937 random(15);
    auto noise = [&](int32_t w, int32_t h) {
        std::vector<Color32> pixels(static_cast<size_t>(w) * h);
        for (Color32& p : pixels)
            p = Color32{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                        static_cast<uint8_t>(random())};
        return pixels;
    };
    std::vector<RenderNode> nodes;
    nodes.push_back(Layer(noise(width, height), width));
    for (int mode = 1; mode < kBlendModeCount; ++mode) {
        RenderNode layer = Layer(noise(20, 30), 20, static_cast<BlendMode>(mode), 0.8f, 0.9f);
        layer.place.left = (mode * 7) % width - 5;
        layer.place.top = (mode * 13) % height - 5;
        if (mode % 3 == 0) layer.clipped.push_back(Layer(noise(20, 30), 20, static_cast<BlendMode>(kBlendModeCount - mode)));
        nodes.push_back(std::move(layer));
    }
    RenderNode inner = Group({Layer(noise(width, height), width, BlendMode::Overlay)}, BlendMode::PassThrough, 0.7f);
    inner.mask = ContentOf(layers::Image{width, height, noise(width, height)});
    inner.maskPlace = Placement{0, 0, width, height};
    inner.clipped.push_back(Layer(noise(width, height), width, BlendMode::Multiply));
    nodes.push_back(Group({std::move(inner), Layer(noise(width, height), width, BlendMode::Hue)}, BlendMode::Screen));

    const layers::Image one = Composite(nodes, Region{0, 0, width, height}, 1);
    for (const int threads : {2, 3, 8}) EXPECT_EQ(Composite(nodes, Region{0, 0, width, height}, threads).pixels, one.pixels);
}

}  // namespace
}  // namespace liro::compose
