// A styled layer drawn as its sprites below, its content, its sprites above, each faded by the
// layer's opacity.
#include <gtest/gtest.h>

#include <vector>

#include "ComposeNodes.h"
#include "PixelPrinting.h"
#include "compose/Compositor.h"

namespace liro::compose {
namespace {

constexpr Color32 kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255};

// A red 1 x 1 content at (0, 0), a blue 2 x 1 sprite below it, a green 1 x 1 sprite above at
// (1, 0) at half opacity.
RenderNode Styled(float opacity) {
    auto styled = std::make_shared<StyledLayer>();
    styled->below.push_back(EffectSprite{layers::Image{2, 1, {kBlue, kBlue}}, 0, 0, BlendMode::Normal, 1.0f});
    styled->content = layers::Image{1, 1, {kRed}};
    styled->above.push_back(EffectSprite{layers::Image{1, 1, {kGreen}}, 1, 0, BlendMode::Normal, 0.5f});
    RenderNode node;
    node.opacity = opacity;
    node.styled = std::move(styled);
    return node;
}

TEST(EffectSprites, BelowContentAbove) {
    // Red over blue; green at half over blue: 0.5 each, 128.
    EXPECT_EQ(Composite({Styled(1.0f)}, Region{0, 0, 2, 1}, 1).pixels,
              (std::vector<Color32>{kRed, {0, 128, 128, 255}}));
}

TEST(EffectSprites, TheLayerOpacityFadesEveryPart) {
    // Over white, blue at 0.5 gives (0.5, 0.5, 1). Red at 0.5 on that: (0.75, 0.25, 0.5) = (191,
    // 64, 128). Green at 0.25 on it: (0.375, 0.625, 0.75) = (96, 159, 191).
    std::vector<RenderNode> nodes;
    nodes.push_back(test::ImageLayer({kWhite, kWhite}, 2));
    nodes.push_back(Styled(0.5f));
    EXPECT_EQ(Composite(nodes, Region{0, 0, 2, 1}, 1).pixels,
              (std::vector<Color32>{{191, 64, 128, 255}, {96, 159, 191, 255}}));
}

// Layers clipped to a styled layer clip to its content.
TEST(EffectSprites, ClippedRunSitsOnTheContent) {
    RenderNode node = Styled(1.0f);
    node.clipped.push_back(test::ImageLayer({kWhite, kWhite}, 2));
    EXPECT_EQ(Composite({node}, Region{0, 0, 2, 1}, 1).pixels, (std::vector<Color32>{kWhite, {0, 128, 128, 255}}));
}

}  // namespace
}  // namespace liro::compose
