// The message formatter: integer rendering and the silent cut at the buffer's capacity.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "errors/VorsaString.h"

namespace liro::VorsaString {
namespace {

// Renders one integer through Format and returns the text, with asInt32 choosing between the
// 32-bit and 64-bit argument types. Format appends at length and advances it, so the returned
// string covers just what was written. The capacity passed in must not exceed the 64 bytes of the
// local buffer.
std::string Render(int64_t value, int32_t capacity = 40, bool asInt32 = false) {
    char buffer[64] = {};
    int32_t length = 0;
    if (asInt32)
        Format(buffer, length, capacity, static_cast<int32_t>(value), 0);
    else
        Format(buffer, length, capacity, value, 0);
    return std::string(buffer, length);
}

struct IntegerCase {
    const char* name;
    int64_t value;
    bool asInt32;
    std::string text;
};

TEST(VorsaString, RendersIntegersInPlainDecimal) {
    // The two minimum values matter because they have no positive counterpart in their own type,
    // so a renderer that simply negates them overflows. The longest text has 20 characters, well
    // within the capacity of 40.
    const IntegerCase cases[] = {
        {"zero", 0, true, "0"},
        {"negative", -5, true, "-5"},
        {"ten", 10, true, "10"},
        {"int32 max", std::numeric_limits<int32_t>::max(), true, "2147483647"},
        {"int32 min", std::numeric_limits<int32_t>::min(), true, "-2147483648"},
        {"int64 max", std::numeric_limits<int64_t>::max(), false, "9223372036854775807"},
        {"int64 min", std::numeric_limits<int64_t>::min(), false, "-9223372036854775808"},
    };
    for (const IntegerCase& c : cases) EXPECT_EQ(Render(c.value, 40, c.asInt32), c.text) << c.name;
}

TEST(VorsaString, CutsAtTheCapacityWithoutReporting) {
    // The leading characters are kept and the sign counts as one: capacity 3 leaves "-12".
    EXPECT_EQ(Render(-12345, 3), "-12");
    EXPECT_EQ(Render(987, 0), "");

    char buffer[16] = {};
    int32_t length = 0;
    // "Index " fills all 6 places, so the next call adds nothing and leaves length at 6.
    Format(buffer, length, 6, "Index ");
    Format(buffer, length, 6, "is cut");
    EXPECT_EQ(std::string(buffer, length), "Index ");
    // Capacity applies to each call, so a larger one continues the same text: 10 - 6 leaves room
    // for 4 of the 6 characters.
    Format(buffer, length, 10, "abcdef", 6, 0);
    EXPECT_EQ(std::string(buffer, length), "Index abcd");
}

}  // namespace
}  // namespace liro::VorsaString
