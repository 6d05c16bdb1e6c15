// Raising an error: the message is terminated, its count set, and the host's abort service called
// with the exception type name and the text. The service does not return.
#pragma once

#include <stdint.h>

#include "errors/FixedString.h"
#include "services/ExportMacros.h"

namespace liro {

// The exception type names and the fixed messages, exported as string constants under
// "vorsa.string." followed by the MD5 of the text in lowercase hex.
extern "C" {
LIRO_EXPORTED_STRING extern const char ExceptionIndexOutOfRange[] LIRO_ASM_NAME("vorsa.string.bca76bd2569b1934f947dae6241907f3");
LIRO_EXPORTED_STRING extern const char ExceptionInvalidOperation[] LIRO_ASM_NAME("vorsa.string.2ae747dda0fd9184e796f377ba15b5ab");
LIRO_EXPORTED_STRING extern const char ExceptionArgumentNull[] LIRO_ASM_NAME("vorsa.string.a17e332da9e9c6e4f632904eb1628808");
LIRO_EXPORTED_STRING extern const char MessageDestination[] LIRO_ASM_NAME("vorsa.string.6990a54322d9232390a784c5c9247dd6");
LIRO_EXPORTED_STRING extern const char MessageSource[] LIRO_ASM_NAME("vorsa.string.36cd38f49b9afa08222c0dc9ebfe35eb");
LIRO_EXPORTED_STRING extern const char MessageRestrictedRangeExplanation[] LIRO_ASM_NAME("vorsa.string.1d53d4d2576d3b69cfa3217febdce2ed");
}
inline constexpr int32_t kRestrictedRangeExplanationLength = 217;

// Calls the abort service; traps if a misbehaving host ever returns from it.
[[noreturn]] void RaiseError(const char* exceptionTypeName, const char* message);

template <int32_t Capacity>
[[noreturn]] inline void RaiseError(const char* exceptionTypeName, FixedString<Capacity>& message,
                                    int32_t length) {
    message.Chars[length] = '\0';
    message.Count = static_cast<uint16_t>(length);
    RaiseError(exceptionTypeName, message.Chars);
}

}  // namespace liro
