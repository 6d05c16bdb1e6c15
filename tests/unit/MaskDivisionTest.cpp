// The multiply-and-shift divisions of mask application against the integer divisions they
// replace, over every value their operands can produce.
#include <gtest/gtest.h>

#include <cstdint>

#include "mask/MaskDivision.h"

namespace liro::mask {
namespace {

TEST(MaskDivision, DivideBy255MatchesTheDivisionForEveryAlphaTimesMask) {
    static_assert(kMaxMaskProduct == 65025);
    for (uint32_t p = 0; p <= kMaxMaskProduct; ++p) ASSERT_EQ(DivideBy255(p), p / 255) << p;
}

TEST(MaskDivision, DivideBy65025MatchesTheDivisionForEveryAlphaTimesBothMasks) {
    static_assert(kMaxTwoMaskProduct == 16581375);
    uint32_t mismatches = 0, first = 0;
    for (uint32_t p = 0; p <= kMaxTwoMaskProduct; ++p)
        if (DivideBy65025(p) != p / 65025 && mismatches++ == 0) first = p;
    EXPECT_EQ(mismatches, 0u) << "first at " << first;
}

}  // namespace
}  // namespace liro::mask
