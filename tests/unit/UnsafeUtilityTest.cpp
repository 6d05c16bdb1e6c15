// Raw copies and fills: a nonzero count needs its addresses, only a positive count moves bytes,
// and exactly that many (the buffers are allocated to size, so AddressSanitizer sees more).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "InternalBinding.h"
#include "memory/UnsafeUtilityPatched.h"

namespace liro::test {
namespace {

// Drives MemCpy and MemSet through tables of null addresses and odd counts, then moves real blocks
// through MemCpy, MemSet and MemClear. In the tables a row either names the argument that must be
// reported or expects the call to return without effect. No row combines valid addresses with a
// positive count, so both table tests can end by checking that the destination is unchanged.
class UnsafeUtilityTest : public ::testing::Test {
protected:
    void SetUp() override { BindInternalCopy(); }
};

// sourceNull has no effect in the MemSet rows, since a fill has no source.
struct NullCase {
    const char* name;
    bool destinationNull, sourceNull;
    int64_t count;
    std::optional<std::string> message;  // "destination" or "source"; none: nothing happens
};

// With both addresses null, the destination is the one reported. A count of 0 passes even then,
// but -1 does not: the addresses are needed for any nonzero count, not just a positive one. With
// valid addresses, -3 must do nothing; taken as an unsigned size it would be enormous.
const NullCase kMemCpyCases[] = {
    {"null destination", true, false, 3, "destination"},
    {"null source", false, true, 3, "source"},
    {"both null: the destination is named", true, true, 3, "destination"},
    {"null addresses with count 0", true, true, 0, std::nullopt},
    {"null destination with a negative count", true, false, -1, "destination"},
    {"null source with a negative count", false, true, -5, "source"},
    {"negative count with both addresses", false, false, -3, std::nullopt},
};

TEST_F(UnsafeUtilityTest, MemCpyNeedsItsAddressesForAnyNonzeroCount) {
    for (const NullCase& c : kMemCpyCases) {
        SCOPED_TRACE(c.name);
        // Source and destination start with different values, so a copy that should not happen
        // changes destination[0] from 1 to 2.
        uint8_t destination[3] = {1, 1, 1};
        const uint8_t source[3] = {2, 2, 2};
        uint8_t* to = c.destinationNull ? nullptr : destination;
        const uint8_t* from = c.sourceNull ? nullptr : source;
        if (c.message) {
            const host::LiroError error = CaptureError([&] { UnsafeUtility::MemCpy(to, from, c.count); });
            EXPECT_EQ(error.TypeName(), "System.ArgumentNullException");
            EXPECT_EQ(error.Message(), *c.message);
        } else {
            // No CaptureError here: the row passes only if the call returns normally.
            UnsafeUtility::MemCpy(to, from, c.count);
        }
        EXPECT_EQ(destination[0], 1);
    }
}

const NullCase kMemSetCases[] = {
    {"null destination", true, false, 3, "destination"},
    {"null destination with count 0", true, false, 0, std::nullopt},
    {"null destination with a negative count", true, false, -2, "destination"},
    {"negative count", false, false, -2, std::nullopt},
};

TEST_F(UnsafeUtilityTest, MemSetNeedsItsDestinationForAnyNonzeroCount) {
    for (const NullCase& c : kMemSetCases) {
        SCOPED_TRACE(c.name);
        uint8_t destination[3] = {1, 1, 1};
        uint8_t* to = c.destinationNull ? nullptr : destination;
        if (c.message) {
            const host::LiroError error = CaptureError([&] { UnsafeUtility::MemSet(to, 0xEE, c.count); });
            EXPECT_EQ(error.TypeName(), "System.ArgumentNullException");
            EXPECT_EQ(error.Message(), *c.message);
        } else {
            // For the row with count -2 the destination is real, so a fill that took place would
            // leave 0xEE in place of 1.
            UnsafeUtility::MemSet(to, 0xEE, c.count);
        }
        EXPECT_EQ(destination[0], 1);
    }
}

TEST_F(UnsafeUtilityTest, PositiveCountsMoveExactlyThatManyBytes) {
    // 7 and 4099 are not multiples of 8, so bytes left over after whole words must be handled too.
    for (const int64_t count : {1, 7, 64, 4099}) {
        SCOPED_TRACE(count);
        const auto size = static_cast<size_t>(count);
        auto source = std::make_unique<uint8_t[]>(size);
        auto destination = std::make_unique<uint8_t[]>(size);
        // 31 is odd, so the pattern repeats only every 256 bytes, and a copy shifted by a few
        // bytes does not match: it starts 5, 36, 67.
        for (size_t i = 0; i < size; ++i) source[i] = static_cast<uint8_t>(i * 31 + 5);
        UnsafeUtility::MemCpy(destination.get(), source.get(), count);
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(destination[i], source[i]) << i;
        // Each call must overwrite what the one before it left. The clear comes after the fill
        // because the memory starts out zeroed, and a MemClear that did nothing would pass on it.
        UnsafeUtility::MemSet(destination.get(), 0xA7, count);
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(destination[i], 0xA7) << i;
        UnsafeUtility::MemClear(destination.get(), count);
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(destination[i], 0) << i;
    }
}

}  // namespace
}  // namespace liro::test
