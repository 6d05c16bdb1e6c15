// The row pre-check: a run is accepted only when every element access the checked loop would make
// passes its inline checks on its own, and exactly where the answer is plain.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "Runtime/Export/NativeArray/NativeArray.h"
#include "checked/SpanAccess.h"
#include "checked/WrappingInt32.h"

namespace liro::test {
namespace {

// Tests IsSpanReadable and IsSpanWritable, which judge a whole run of indexes, first, first + step
// and so on, in one call. Fixed runs probe the edges of the bounds, changes to the safety word
// probe the version test, and random runs are compared with EveryAccessPasses, which walks them
// index by index. That comparison goes one way: an accepted run must pass at every index, while a
// refused run is not examined further. View refills the fixture's memory_, so a view should not be
// used after the next call. The last test covers the overlap of byte ranges.
struct RunCase {
    const char* name;
    int32_t length, minIndex, maxIndex;
    int32_t first, count, step;
    bool accepted;
};

class SpanAccess : public ::testing::Test {
protected:
    // Version is always 0x40, whatever word_ holds at the time, so a test makes the handle stale
    // by changing word_ alone.
    NativeArray<uint8_t> View(int32_t length, int32_t minIndex, int32_t maxIndex) {
        memory_.assign(static_cast<size_t>(length > 0 ? length : 0), 0);
        NativeArray<uint8_t> view{};
        view.Buffer = memory_.data();
        view.Length = length;
        view.MinIndex = minIndex;
        view.MaxIndex = maxIndex;
        view.Safety = AtomicSafetyHandle{&word_, 0x40, 0};
        return view;
    }

    // What the checked loop would find: every wrapped index passes the range, memory and version tests.
    static bool EveryAccessPasses(const NativeArray<uint8_t>& view, int32_t first, int32_t count, int32_t step,
                                  uint32_t versionMask) {
        // WrapAdd keeps the step past INT32_MAX defined, where plain signed addition would not be.
        // From INT32_MAX - 1 with step 1, three accesses visit INT32_MAX - 1, INT32_MAX and
        // INT32_MIN.
        int32_t index = first;
        for (int32_t k = 0; k < count; ++k, index = WrapAdd(index, step))
            if (IsOutsideAccessibleRange(view, index) || view.Buffer == nullptr ||
                view.Safety.Version != (*view.Safety.VersionCell & versionMask))
                return false;
        // An empty run gets here without any test, so it passes even on a null Buffer.
        return true;
    }

    std::vector<uint8_t> memory_;
    uint32_t word_ = 0x40;
};

TEST_F(SpanAccess, RunsInsideAndOutsideTheView) {
    // The last index is first + (count - 1) * step. From 1 with step 2, 50 accesses end at 99, and
    // 51 end at 101, past a Length of 100. Where MaxIndex exceeds Length, as with 199 over 100,
    // only Length can refuse the run.
    const RunCase cases[] = {
        {"whole view", 100, 0, 99, 0, 100, 1, true},
        {"one past Length", 100, 0, 199, 1, 100, 1, false},
        {"one past MaxIndex", 100, 0, 50, 0, 52, 1, false},
        {"ends on MaxIndex", 100, 0, 50, 0, 51, 1, true},
        {"below MinIndex", 100, 10, 99, 9, 5, 1, false},
        {"starts on MinIndex", 100, 10, 99, 10, 5, 1, true},
        {"negative first", 100, INT32_MIN, 99, -1, 3, 1, false},
        {"every second byte", 100, 0, 99, 1, 50, 2, true},
        {"every second byte, one too many", 100, 0, 99, 1, 51, 2, false},
        {"4-byte samples", 400, 0, 399, 0, 100, 4, true},
        {"descending step", 100, 0, 99, 99, 100, -1, true},
        {"wraps past INT32_MAX", INT32_MAX, 0, INT32_MAX, INT32_MAX - 1, 3, 1, false},
        {"empty run anywhere", 0, 0, -1, -5, 0, 1, true},
        {"Length below MaxIndex breaks the invariant", 10, 0, 100, 0, 11, 1, false},
    };
    for (const RunCase& c : cases) {
        // Only the INT32_MAX case is above 4096; giving it real memory would take about 2 GiB.
        const NativeArray<uint8_t> view = View(c.length > 4096 ? 0 : c.length, c.minIndex, c.maxIndex);
        NativeArray<uint8_t> sized = view;
        sized.Length = c.length;  // huge lengths are never dereferenced: only the bounds are compared
        EXPECT_EQ(IsSpanReadable(sized, c.first, c.count, c.step), c.accepted) << c.name;
        EXPECT_EQ(IsSpanWritable(sized, c.first, c.count, c.step), c.accepted) << c.name;
    }
}

TEST_F(SpanAccess, NullBufferAndStaleVersionsAreRefused) {
    NativeArray<uint8_t> view = View(16, 0, 15);
    EXPECT_TRUE(IsSpanReadable(view, 0, 16, 1));
    // Reads ignore bits 1 and 2 of the word (mask 0xFFFFFFF9), so 0x42 still compares as 0x40.
    // Writes do not ignore bit 1 and see a mismatch.
    word_ = 0x40 | 2;  // a write guard: reads still pass on their own, writes go to the host
    EXPECT_TRUE(IsSpanReadable(view, 0, 16, 1));
    EXPECT_FALSE(IsSpanWritable(view, 0, 16, 1));
    // The mirror image: bit 0 survives the read mask and stops reads, while writes ignore it.
    word_ = 0x40 | 1;
    EXPECT_FALSE(IsSpanReadable(view, 0, 16, 1));
    EXPECT_TRUE(IsSpanWritable(view, 0, 16, 1));
    // Bit 3 is ignored by neither side, so both refuse.
    word_ = 0x48;  // a newer generation
    EXPECT_FALSE(IsSpanReadable(view, 0, 16, 1));
    EXPECT_FALSE(IsSpanWritable(view, 0, 16, 1));
    // The version matches again, so the null Buffer alone causes the next refusal.
    word_ = 0x40;
    view.Buffer = nullptr;
    EXPECT_FALSE(IsSpanReadable(view, 0, 1, 1));
    EXPECT_TRUE(IsSpanReadable(view, 0, 0, 1));
}

// Whatever the bounds and the run, an accepted run is one on which every checked access passes.
TEST_F(SpanAccess, AcceptedRunsPassEveryCheckedAccess) {
    // The fixed seed makes a failing trial repeat when the test is run again with the same
    // standard library.
    std::mt19937 random(7);
    const int32_t edges[] = {INT32_MIN, -3, -1, 0, 1, 2, 63, 64, 65, 127, 128, INT32_MAX - 1, INT32_MAX};
    // About one value in three comes from the edges, which a uniform draw would seldom hit; the
    // rest come from low..high.
    auto pick = [&](int32_t low, int32_t high) {
        return random() % 3 == 0 ? edges[random() % std::size(edges)]
                                 : std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    int accepted = 0;
    for (int trial = 0; trial < 200000; ++trial) {
        const int32_t length = std::uniform_int_distribution<int32_t>(0, 128)(random);
        // The bounds are drawn independently of each other and of length, so MinIndex may exceed
        // MaxIndex, and either may lie outside the memory.
        NativeArray<uint8_t> view = View(length, pick(-4, 130), pick(-4, 130));
        const int32_t first = pick(-10, 140);
        const int32_t count = std::uniform_int_distribution<int32_t>(0, 140)(random);
        const int32_t step = random() % 4 == 0 ? pick(-5, 5) : static_cast<int32_t>(1 + random() % 4);
        // 0x41 keeps its bit 0 under the read mask and differs from 0x40, so in about one trial in
        // eight no nonempty run may be accepted.
        word_ = random() % 8 == 0 ? 0x41 : 0x40;
        if (IsSpanReadable(view, first, count, step)) {
            ++accepted;
            ASSERT_TRUE(EveryAccessPasses(view, first, count, step, 0xFFFFFFF9u))
                << "length " << length << " min " << view.MinIndex << " max " << view.MaxIndex << " first "
                << first << " count " << count << " step " << step;
        }
    }
    // Without this the test would also pass if every run were refused.
    EXPECT_GT(accepted, 1000);
}

// The end is exclusive: {10, 20} and {19, 30} share byte 19, but {20, 30} starts just after the
// first range. The empty range needs a test of its own, because 10 < 30 and 0 < 10 would make {10,
// 10} look as if it overlapped {0, 30}.
TEST(ByteRanges, OverlapOnlyWhenTheyShareAByte) {
    EXPECT_TRUE(Overlaps({10, 20}, {19, 30}));
    EXPECT_FALSE(Overlaps({10, 20}, {20, 30}));
    EXPECT_FALSE(Overlaps({10, 20}, {0, 10}));
    EXPECT_TRUE(Overlaps({10, 20}, {12, 13}));
    EXPECT_FALSE(Overlaps({10, 10}, {0, 30}));  // empty
}

}  // namespace
}  // namespace liro::test
