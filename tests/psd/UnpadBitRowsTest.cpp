// UnpadBitRows moves the rows of a bitmap plane forward in place: against a bit-by-bit reference
// for every width up to three bytes and several heights, on random bits (padding bits included).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "psd/SampleOrder.h"

namespace liro::psd {
namespace {

std::vector<uint8_t> Reference(const std::vector<uint8_t>& padded, uint32_t width, uint32_t height) {
    const size_t rowBytes = (size_t{width} + 7) / 8;
    std::vector<uint8_t> packed((size_t{width} * height + 7) / 8, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const bool bit = (padded[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
            const size_t at = size_t{y} * width + x;
            if (bit) packed[at / 8] |= static_cast<uint8_t>(0x80 >> (at % 8));
        }
    return packed;
}

TEST(UnpadBitRowsTest, EqualsTheBitByBitReference) {
    std::mt19937 random(7);
    for (uint32_t width = 1; width <= 24; ++width)
        for (uint32_t height : {1u, 2u, 3u, 7u, 9u}) {
            std::vector<uint8_t> rows((width + 7) / 8 * height);
            for (uint8_t& byte : rows) byte = static_cast<uint8_t>(random());
            const std::vector<uint8_t> expected = Reference(rows, width, height);
            UnpadBitRows(rows, width, height);
            EXPECT_EQ(rows, expected) << width << " x " << height;
        }
}

}  // namespace
}  // namespace liro::psd
