// Plane sizes are products of what a document claims: they are checked, never wrapped. Documents
// built in memory skip the reader's limits, so the decoder's own check is what stands.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "psd/ChannelDecoder.h"
#include "psd/Document.h"
#include "psd/SizeArithmetic.h"

namespace liro::psd {
namespace {

TEST(MultiplySizesTest, GivesTheProductOnlyWhenItFits) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    EXPECT_EQ(MultiplySizes(0, kMax), 0u);
    EXPECT_EQ(MultiplySizes(1, kMax), kMax);
    EXPECT_EQ(MultiplySizes(uint64_t{1} << 32, (uint64_t{1} << 32) - 1), kMax - (uint64_t{1} << 32) + 1);
    EXPECT_EQ(MultiplySizes(uint64_t{1} << 32, uint64_t{1} << 32), std::nullopt);
    EXPECT_EQ(MultiplySizes(kMax, 2), std::nullopt);
    // The largest product the format allows: 56 channels of 300000 x 300000 at 4 bytes.
    EXPECT_EQ(MultiplySizes(MultiplySizes(uint64_t{kMaxDocumentChannels} * kPsbMaxSide, kPsbMaxSide).value(), 4),
              uint64_t{20160000000000});
}

// 2^32 - 1 rows of 2^32 - 1 samples of 4 bytes in 56 planes: the bytes do not fit in 64 bits. A
// wrapped size would pass the check against the few bytes there are.
TEST(MultiplySizesTest, PlanesPastSixtyFourBitsFailBeforeAnythingIsRead) {
    Document document;
    document.name = "huge.psd";
    document.width = document.height = std::numeric_limits<uint32_t>::max();
    document.depth = 32;
    document.channelCount = 56;
    document.bytes = {0, 0, 0, 0};
    document.compositeLength = 4;
    try {
        DecodeComposite(document);
        ADD_FAILURE() << "expected a ReadError";
    } catch (const ReadError& error) {
        EXPECT_STREQ(error.what(), "huge.psd: composite image: 56 planes of 4294967295 x 4294967295 samples of 32 bits "
                                   "are past what can be addressed");
    }
}

}  // namespace
}  // namespace liro::psd
