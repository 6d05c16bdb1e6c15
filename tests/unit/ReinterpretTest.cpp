// The float view of a byte view: its fields, the memory it covers, and the two size reports.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "InternalBinding.h"
#include "Runtime/Export/NativeArray/NativeArray.h"
#include "checked/Reinterpret.h"

namespace liro::test {
namespace {

// Lays byte views over four floats, 16 bytes in all, and checks the float views that Reinterpret
// makes of them. Bytes accepts any Length, including ones the storage cannot hold, so those are
// used only where no element may be touched. The views made in a test share word_, and changing it
// decides whether a later read asks the host. CheckReinterpretSize is also called directly, to
// reach size combinations that a byte-to-float conversion cannot produce.
class ReinterpretFloat : public ::testing::Test {
protected:
    void SetUp() override { BindInternalCopy(); }

    // The handle gets a fixed Version, not the present value of word_, so changing word_ before or
    // after this call makes the two differ. The tag and label are nonzero so that a field lost in
    // the conversion shows up against a zeroed view.
    NativeArrayByte Bytes(int32_t length, int32_t minIndex, int32_t maxIndex) {
        NativeArrayByte view{};
        // The storage is declared as float, so the float view made from these bytes is correctly
        // aligned.
        view.Buffer = reinterpret_cast<uint8_t*>(storage_);
        view.Length = length;
        view.MinIndex = minIndex;
        view.MaxIndex = maxIndex;
        view.Safety = AtomicSafetyHandle{&word_, 0x12345678u, -77};
        view.HostLabel = 0x600D;
        return view;
    }

    uint32_t word_ = 0x12345678u;
    float storage_[4] = {1.5f, -2.25f, 3.0e-3f, 7.0f};
};

// Only the byte length varies in this text; the type names are those of the byte-to-float case.
std::string Aliasing(int32_t length) {
    return "Types System.Byte (array length " + std::to_string(length) +
           ") and System.Single cannot be aliased due to size constraints. The size of the types and lengths "
           "involved must line up.";
}

TEST_F(ReinterpretFloat, RestrictedByteViewGivesAnUnrestrictedViewOfTheSameMemory) {
    // 12 bytes make 12 / 4 = 3 floats with bounds 0..2. The byte view's own bounds 4..7 are not
    // carried over.
    const NativeArrayByte bytes = Bytes(12, 4, 7);
    const NativeArrayFloat floats = Reinterpret<float>(bytes);
    EXPECT_EQ(static_cast<const void*>(floats.Buffer), static_cast<const void*>(bytes.Buffer));
    EXPECT_EQ(floats.Length, 3);
    EXPECT_EQ(floats.MinIndex, 0);
    EXPECT_EQ(floats.MaxIndex, 2);
    // The same cell address matters, not just an equal version: a later change of the word must
    // reach both views.
    EXPECT_EQ(floats.Safety.VersionCell, bytes.Safety.VersionCell);
    EXPECT_EQ(floats.Safety.Version, bytes.Safety.Version);
    EXPECT_EQ(floats.Safety.HandleTag, bytes.Safety.HandleTag);
    EXPECT_EQ(floats.HostLabel, bytes.HostLabel);
    // Element 2 is bytes 8..11, outside the byte view's own bounds.
    float expected;
    // Copying the bytes gives the expected float without going through the view under test.
    std::memcpy(&expected, bytes.Buffer + 8, sizeof expected);
    EXPECT_EQ(get_Item(floats, 2), expected);
    EXPECT_EQ(get_Item(floats, 0), storage_[0]);
    // storage_ has a fourth float at bytes 12..15, so index 3 would read real memory. Only the
    // Length of 3 refuses it.
    EXPECT_EQ(CaptureError([&] { (void)get_Item(floats, 3); }).Message(), "Index 3 is out of range of '3' Length.");
}

TEST_F(ReinterpretFloat, EmptyByteViewGivesAnEmptyFloatView) {
    // Buffer is not null here, so the refusal below comes from the Length of 0 and not from
    // missing memory.
    const NativeArrayFloat floats = Reinterpret<float>(Bytes(0, 0, -1));
    EXPECT_EQ(floats.Length, 0);
    EXPECT_EQ(floats.MinIndex, 0);
    EXPECT_EQ(floats.MaxIndex, -1);
    EXPECT_EQ(CaptureError([&] { (void)get_Item(floats, 0); }).Message(), "Index 0 is out of range of '0' Length.");
}

TEST_F(ReinterpretFloat, ChecksTheFloatViewAgainstTheByteViewsVersionWord) {
    const NativeArrayFloat floats = Reinterpret<float>(Bytes(16, 0, 15));
    (void)get_Item(floats, 1);
    EXPECT_EQ(Calls().readChecks, 0);
    // The word becomes 0x12345679 and no longer equals the handle's 0x12345678. The float view was
    // made before this change, so the count of 1 below shows that it reads the word at each
    // access.
    word_ |= 1u;  // reads of the buffer now ask the host
    (void)get_Item(floats, 1);
    EXPECT_EQ(Calls().readChecks, 1);
}

TEST_F(ReinterpretFloat, LengthsThatAreNoMultipleOfFourCannotBeAliased) {
    // For 9 bytes, 9 / 4 gives 2 floats, which cover only 8. The lowest length here is
    // -2147483647, so that length - 1 below still fits in int32_t.
    for (const int32_t length : {1, 2, 3, 9, 13, -1, -2147483647}) {
        SCOPED_TRACE(length);
        word_ ^= 8u;  // a stale handle: any element access would ask the host
        const host::LiroError error = CaptureError([&] { (void)Reinterpret<float>(Bytes(length, 0, length - 1)); });
        EXPECT_EQ(error.TypeName(), "System.InvalidOperationException");
        EXPECT_EQ(error.Message(), Aliasing(length));
        EXPECT_EQ(Calls().readChecks, 0);
    }
}

TEST_F(ReinterpretFloat, ANegativeMultipleOfFourGivesAViewThatAdmitsNoIndex) {
    // -8 / 4 is -2 and -2 * 4 is -8 again, so the sizes line up and no error is raised. The view
    // must then be harmless through its negative Length.
    const NativeArrayFloat floats = Reinterpret<float>(Bytes(-8, 0, 3));
    EXPECT_EQ(floats.Length, -2);
    EXPECT_EQ(CaptureError([&] { (void)get_Item(floats, 0); }).Message(), "Index 0 is out of range of '-2' Length.");
}

TEST_F(ReinterpretFloat, SizeTestReportsTheElementSizeBeforeTheLengths) {
    struct Case {
        const char* name;
        int64_t tSize, uSize;
        int32_t expectedTypeSize;
        int64_t byteLen, uLen;
        std::string message;  // empty: the sizes line up
    };
    // The lengths line up when tSize * byteLen equals uSize * uLen in 64 bits. 4 * 2^62 wraps to 0
    // and so matches a byteLen of 0. In the row with size 3, 27 against 8 is wrong as well, yet
    // the element size is what gets reported. The two longest messages are there to show that
    // neither is cut short.
    const Case cases[] = {
        {"as Reinterpret<float> passes them", 1, 4, 1, 12, 3, ""},
        {"lengths compared in 64 bits", 1, 4, 1, int64_t{1} << 33, int64_t{1} << 31, ""},
        {"the 64-bit product wraps", 1, 4, 1, 0, int64_t{1} << 62, ""},
        {"unexpected element size", 1, 4, 2, 8, 2, "Type System.Byte was expected to be 2 but is 1 bytes"},
        {"element size first, lengths second", 3, 4, 1, 9, 2, "Type System.Byte was expected to be 1 but is 3 bytes"},
        {"longest type-size message (81 characters)", std::numeric_limits<int64_t>::min(), 4, INT_MIN, 0, 0,
         "Type System.Byte was expected to be -2147483648 but is -9223372036854775808 bytes"},
        {"lengths that do not line up", 1, 4, 1, 9, 2, Aliasing(9)},
        {"longest aliasing message (162 characters)", 1, 4, 1, INT_MIN + 1, (INT_MIN + 1) / 4, Aliasing(INT_MIN + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto check = [&] { CheckReinterpretSize<float>(c.tSize, c.uSize, c.expectedTypeSize, c.byteLen, c.uLen); };
        if (c.message.empty()) {
            // Runs outside CaptureError, so the case passes only if the check returns normally.
            check();
            continue;
        }
        const host::LiroError error = CaptureError(check);
        EXPECT_EQ(error.TypeName(), "System.InvalidOperationException");
        EXPECT_EQ(error.Message(), c.message);
    }
}

}  // namespace
}  // namespace liro::test
