// The checked access of the library's own sources, for each element type: the out-of-range
// report, views without memory, and views whose bounds break the host's invariants over
// allocations of exactly their Length (so AddressSanitizer sees any access outside them).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>

#include "InternalBinding.h"
#include "Runtime/Export/NativeArray/NativeArray.h"

namespace liro::test {
namespace {

// Runs the checked element reads and writes over views built by hand, once for each type in
// ElementTypes, and compares the exact exception type and text. MakeView fills in a view and keeps
// its memory in the fixture, so a view is usable only until the next MakeView call or the end of
// the test. CaptureError turns the error raised by a call into a value to compare. Reads and
// writes go through the same view, since a bad index must give the same text on both sides.
const std::string kExplanation =
    "ReadWriteBuffers are restricted to only read & write the element at the job index. You can use double "
    "buffering strategies to avoid race conditions due to reading & writing in parallel to the same elements "
    "from a job.";

template <typename T>
class CheckedView : public ::testing::Test {
protected:
    void SetUp() override { BindInternalCopy(); }

    // A view over `length` elements of fresh memory of exactly that size; the safety word
    // matches the handle, so no host service is asked.
    NativeArray<T> MakeView(int32_t length, int32_t minIndex, int32_t maxIndex) {
        // Replaces the block of the previous call, so an earlier view's Buffer dangles from here
        // on. A negative length has to become 0 before the cast: -4 as size_t would ask for a huge
        // array.
        memory_ = std::make_unique<T[]>(length > 0 ? static_cast<size_t>(length) : 0);
        NativeArray<T> view{};
        view.Buffer = length > 0 ? memory_.get() : nullptr;
        view.Length = length;
        view.MinIndex = minIndex;
        view.MaxIndex = maxIndex;
        view.Safety = AtomicSafetyHandle{&word_, word_, 0};
        return view;
    }

    // Views keep this word's address, not just its value, so the fixture must outlive them.
    uint32_t word_ = 0x40;
    std::unique_ptr<T[]> memory_;
};

using ElementTypes = ::testing::Types<uint8_t, float, Color32>;
TYPED_TEST_SUITE(CheckedView, ElementTypes);

// minIndex and maxIndex are both inclusive, so an empty view is written as 0 and -1.
struct OutOfRangeCase {
    const char* name;
    int32_t length, minIndex, maxIndex, index;
    std::string message;
};

// The restricted text is expected for an index below Length that falls outside bounds other than
// 0..Length-1. With Length 10 and bounds 3..5, index 6 gets it, while 12 is not below 10 and gets
// the plain Length text. Bounds 0..4 also count as restricted, because 4 is not 9.
const OutOfRangeCase kOutOfRangeCases[] = {
    {"unrestricted, at Length", 10, 0, 9, 10, "Index 10 is out of range of '10' Length."},
    {"unrestricted, negative", 10, 0, 9, -1, "Index -1 is out of range of '10' Length."},
    {"restricted, above", 10, 3, 5, 6,
     "Index 6 is out of restricted IJobParallelFor range [3...5] in ReadWriteBuffer.\n" + kExplanation},
    {"restricted, negative", 10, 3, 5, -1,
     "Index -1 is out of restricted IJobParallelFor range [3...5] in ReadWriteBuffer.\n" + kExplanation},
    {"restricted, beyond Length", 10, 3, 5, 12, "Index 12 is out of range of '10' Length."},
    {"from 0 yet short of Length", 10, 0, 4, 5,
     "Index 5 is out of restricted IJobParallelFor range [0...4] in ReadWriteBuffer.\n" + kExplanation},
    {"empty", 0, 0, -1, 0, "Index 0 is out of range of '0' Length."},
};

TYPED_TEST(CheckedView, OutOfRangeReportIsTheSameForEveryElementType) {
    for (const OutOfRangeCase& c : kOutOfRangeCases) {
        SCOPED_TRACE(c.name);
        // The fixture's base class depends on TypeParam, so its members are found only through
        // this->.
        const NativeArray<TypeParam> view = this->MakeView(c.length, c.minIndex, c.maxIndex);
        // The reporting function is called directly first. If the text is right here but wrong
        // below, the fault lies in how get_Item or set_Item reaches the report.
        const host::LiroError direct = CaptureError([&] { FailOutOfRangeError(view, c.index); });
        EXPECT_EQ(direct.TypeName(), "System.IndexOutOfRangeException");
        EXPECT_EQ(direct.Message(), c.message);
        const host::LiroError read = CaptureError([&] { (void)get_Item(view, c.index); });
        EXPECT_EQ(read.Message(), c.message);
        const host::LiroError write = CaptureError([&] { set_Item(view, c.index, TypeParam{}); });
        EXPECT_EQ(write.Message(), c.message);
    }
}

TYPED_TEST(CheckedView, ViewWithoutMemoryNamesTheSideThatFailed) {
    NativeArray<TypeParam> view = this->MakeView(3, 0, 2);
    // Buffer is cleared by hand because MakeView gives a null Buffer only for a Length of 0 or
    // less, where the index would be refused first. Indexes 0 and 2 are inside 0..2, so the
    // missing memory is all that can fail.
    view.Buffer = nullptr;
    const host::LiroError read = CaptureError([&] { (void)get_Item(view, 0); });
    EXPECT_EQ(read.TypeName(), "System.ArgumentNullException");
    EXPECT_EQ(read.Message(), "source");
    const host::LiroError write = CaptureError([&] { set_Item(view, 2, TypeParam{}); });
    EXPECT_EQ(write.TypeName(), "System.ArgumentNullException");
    EXPECT_EQ(write.Message(), "destination");
    // The null report must come without either host check having been called.
    EXPECT_EQ(Calls().readChecks + Calls().writeChecks, 0);
}

TYPED_TEST(CheckedView, BoundsBeyondTheMemoryNeverReachOutsideIt) {
    struct Case {
        const char* name;
        int32_t length, minIndex, maxIndex, index;
    };
    // Each index lies inside its case's own MinIndex..MaxIndex, so a test against those bounds
    // alone would let it through. With Length 5 and bounds 0..5, index 5 is one element past the
    // allocation, and only the comparison with Length stops it.
    const Case cases[] = {
        {"MaxIndex at Length", 5, 0, 5, 5},
        {"MaxIndex far beyond Length", 5, 0, INT_MAX, 6},
        {"MinIndex below 0", 5, -1, 4, -1},
        {"bounds admitting every index, below", 5, INT_MIN, INT_MAX, INT_MIN},
        {"bounds admitting every index, above", 5, INT_MIN, INT_MAX, INT_MAX},
        {"negative Length", -4, 0, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NativeArray<TypeParam> view = this->MakeView(c.length, c.minIndex, c.maxIndex);
        // The plain Length text is expected even when the bounds are not 0..Length-1: index -1
        // under bounds -1..4 is not outside those bounds, so the restricted text would be untrue.
        const std::string message =
            "Index " + std::to_string(c.index) + " is out of range of '" + std::to_string(c.length) + "' Length.";
        EXPECT_EQ(CaptureError([&] { (void)get_Item(view, c.index); }).Message(), message);
        EXPECT_EQ(CaptureError([&] { set_Item(view, c.index, TypeParam{}); }).Message(), message);
        // Inside both the bounds and the memory, the same view works.
        if (c.length > 0) {
            set_Item(view, 0, TypeParam{});
            (void)get_Item(view, 0);
        }
    }
}

}  // namespace
}  // namespace liro::test
