/*
 * Refuses a float view of bytes whose sizes do not line up, before the view is built. The element
 * size is tested first, then the total byte count, and each failure formats its message into a
 * fixed buffer on the stack and raises it. Nothing is changed or returned on success.
 */
#include "checked/Reinterpret.h"

#include "errors/ErrorReport.h"
#include "errors/VorsaString.h"

namespace liro {

template <>
__attribute__((noinline)) void CheckReinterpretSize<float>(int64_t tSize, int64_t uSize, int32_t expectedTypeSize,
                                                          int64_t byteLen, int64_t uLen) {
    using VorsaString::Format;
    // Reinterpret<float> passes 1 for both sizes, so its calls go straight on to the length test.
    if (static_cast<int64_t>(expectedTypeSize) != tSize) [[unlikely]] {
        FixedString<82> message;
        int32_t length = 0;
        Format(message.Chars, length, message.kCapacity, "Type ");
        Format(message.Chars, length, message.kCapacity, "System.Byte");
        Format(message.Chars, length, message.kCapacity, " was expected to be ");
        Format(message.Chars, length, message.kCapacity, expectedTypeSize, 0);
        Format(message.Chars, length, message.kCapacity, " but is ");
        Format(message.Chars, length, message.kCapacity, tSize, 0);
        Format(message.Chars, length, message.kCapacity, " bytes");
        RaiseError(ExceptionInvalidOperation, message, length);
    }
    // The product wraps in 64 bits, as the size arithmetic of the views does in 32.
    if (static_cast<int64_t>(static_cast<uint64_t>(uLen) * static_cast<uint64_t>(uSize)) != byteLen) [[unlikely]] {
        // Reached when the byte length is not a multiple of 4: length 10 gives uLen 2, and 2 * 4 =
        // 8 is not 10. The longest text is 162 characters.
        FixedString<163> message;
        int32_t length = 0;
        Format(message.Chars, length, message.kCapacity, "Types ");
        Format(message.Chars, length, message.kCapacity, "System.Byte");
        Format(message.Chars, length, message.kCapacity, " (array length ");
        // Narrowing loses nothing for Reinterpret<float>, whose byteLen comes from an int32
        // Length.
        Format(message.Chars, length, message.kCapacity, static_cast<int32_t>(byteLen), 0);
        Format(message.Chars, length, message.kCapacity, ") and ");
        Format(message.Chars, length, message.kCapacity, "System.Single");
        Format(message.Chars, length, message.kCapacity,
               " cannot be aliased due to size constraints. The size of the types and lengths involved must line up.");
        RaiseError(ExceptionInvalidOperation, message, length);
    }
}

}  // namespace liro
