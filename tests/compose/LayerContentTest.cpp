// A layer's content is asked only for rows of its rectangle that the region shows, and its rows
// land where the node's rectangle puts them.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <vector>

#include "ComposeNodes.h"
#include "PixelPrinting.h"
#include "compose/Compositor.h"

namespace liro::compose {
namespace {

// Row r, column c of the content is (10 r + c, 0, 0, 255); every row asked for is recorded.
class RowNumberContent final : public LayerContent {
public:
    explicit RowNumberContent(int32_t width, int32_t height) : width_(width), height_(height) {}

    void Rows(int32_t first, int32_t count, std::span<Color32> out) const override {
        EXPECT_GE(first, 0);
        EXPECT_LE(first + count, height_);
        ASSERT_GE(out.size(), static_cast<size_t>(count) * width_);
        std::lock_guard lock(mutex_);
        for (int32_t r = first; r < first + count; ++r) {
            asked_.insert(r);
            for (int32_t c = 0; c < width_; ++c)
                out[static_cast<size_t>(r - first) * width_ + c] = Color32{static_cast<uint8_t>(10 * r + c), 0, 0, 255};
        }
    }
    std::set<int32_t> Asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    int32_t width_, height_;
    mutable std::mutex mutex_;
    mutable std::set<int32_t> asked_;
};

// A 2 x 4 content at (1, -1) in a 3 x 2 region: rows 1 and 2 show, at columns 1 and 2.
TEST(LayerContent, OnlyTheRowsTheRegionShowsAreAskedFor) {
    for (const int threads : {1, 3}) {
        const auto content = std::make_shared<RowNumberContent>(2, 4);
        RenderNode node;
        node.content = content;
        node.place = Placement{1, -1, 2, 4};
        const layers::Image image = Composite({node}, Region{0, 0, 3, 2}, threads);
        const Color32 clear{0, 0, 0, 0};
        EXPECT_EQ(image.pixels, (std::vector<Color32>{clear, {10, 0, 0, 255}, {11, 0, 0, 255},  //
                                                      clear, {20, 0, 0, 255}, {21, 0, 0, 255}}))
            << threads << " threads";
        EXPECT_EQ(content->Asked(), (std::set<int32_t>{1, 2})) << threads << " threads";
    }
}

// A layer far outside the region (64-bit placement) draws nothing and is never asked.
TEST(LayerContent, AFarLayerIsNeverAsked) {
    const auto content = std::make_shared<RowNumberContent>(1, 1);
    RenderNode node;
    node.content = content;
    node.place = Placement{int64_t{1} << 40, 0, 1, 1};
    const layers::Image image = Composite({node}, Region{0, 0, 1, 1}, 1);
    EXPECT_EQ(image.pixels.at(0), (Color32{0, 0, 0, 0}));
    EXPECT_TRUE(content->Asked().empty());
}

}  // namespace
}  // namespace liro::compose
