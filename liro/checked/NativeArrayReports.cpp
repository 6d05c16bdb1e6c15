// The out-of-range and null-view reports.
#include "Runtime/Export/NativeArray/NativeArray.h"

#include "checked/WrappingInt32.h"
#include "errors/ErrorReport.h"
#include "errors/VorsaString.h"

namespace liro {
namespace {

// An empty view counts as unrestricted when its MaxIndex is -1; WrapSub keeps the subtraction
// defined for the lowest Length.
template <typename T>
bool IsUnrestricted(const NativeArray<T>& view) {
    return view.MinIndex == 0 && view.MaxIndex == WrapSub(view.Length, 1);
}

}  // namespace

// Picks between two messages for the same exception. With Length 10 and allowed range 4...7, index
// 8 gets the restricted-range text, since the memory holds it but the range does not; index 12
// gets the plain one.
template <typename T>
__attribute__((noinline, cold)) void FailOutOfRangeError(const NativeArray<T>& view, int32_t index) {
    using VorsaString::Format;
    const bool outsideAllowedRange = index < view.MinIndex || index > view.MaxIndex;
    // An index that only the memory bounds stopped (a view whose MinIndex..MaxIndex reaches outside
    // its memory) is plainly out of range.
    if (index >= view.Length || IsUnrestricted(view) || !outsideAllowedRange) {
        // The longest text is 58 characters, with both numbers at 11 (-2147483648). Changing the
        // wording means recounting the size.
        FixedString<59> message;
        int32_t length = 0;
        Format(message.Chars, length, message.kCapacity, "Index ");
        Format(message.Chars, length, message.kCapacity, index, 0);
        Format(message.Chars, length, message.kCapacity, " is out of range of '");
        Format(message.Chars, length, message.kCapacity, view.Length, 0);
        Format(message.Chars, length, message.kCapacity, "' Length.");
        // Must not return: control would run on into the restricted-range report, and the function
        // is declared noreturn.
        RaiseError(ExceptionIndexOutOfRange, message, length);
    }
    // The restricted-range line (at most 109 characters) and the explanation, held whole.
    FixedString<110 + kRestrictedRangeExplanationLength> message;
    int32_t length = 0;
    Format(message.Chars, length, message.kCapacity, "Index ");
    Format(message.Chars, length, message.kCapacity, index, 0);
    Format(message.Chars, length, message.kCapacity, " is out of restricted IJobParallelFor range [");
    Format(message.Chars, length, message.kCapacity, view.MinIndex, 0);
    Format(message.Chars, length, message.kCapacity, "...");
    Format(message.Chars, length, message.kCapacity, view.MaxIndex, 0);
    Format(message.Chars, length, message.kCapacity, "] in ReadWriteBuffer.\n");
    // The explanation is passed with its length, the same constant that sizes the buffer above, so
    // the two stay in step.
    Format(message.Chars, length, message.kCapacity, MessageRestrictedRangeExplanation,
           kRestrictedRangeExplanationLength, 0);
    RaiseError(ExceptionIndexOutOfRange, message, length);
}

// The template's body lives in this source file, so callers of the inline checks link only against
// the element types instantiated here. A view of another type needs its own line.
template void FailOutOfRangeError<uint8_t>(const NativeArray<uint8_t>&, int32_t);
template void FailOutOfRangeError<float>(const NativeArray<float>&, int32_t);
template void FailOutOfRangeError<Color32>(const NativeArray<Color32>&, int32_t);

// Reads and writes raise the same exception and differ only in the argument named.
__attribute__((noinline, cold)) void FailNullBufferRead() { RaiseError(ExceptionArgumentNull, MessageSource); }
__attribute__((noinline, cold)) void FailNullBufferWrite() { RaiseError(ExceptionArgumentNull, MessageDestination); }

}  // namespace liro
