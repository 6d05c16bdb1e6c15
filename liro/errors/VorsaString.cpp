#include "errors/VorsaString.h"

#include "memory/UnsafeUtilityPatched.h"

namespace liro::VorsaString {
namespace {

// The digits of an integer as ConvertIntegerToString leaves them for FormatNumber.
struct NumberBuffer {
    const char* Digits;
    int32_t DigitCount;
    bool IsNegative;
    // Integer kind, decimal point after the last digit: nothing to record for options 0.
};

void FormatNumber(char* dest, int32_t& destIndex, int32_t destLength, const NumberBuffer& number) {
    if (number.IsNegative) {
        if (destIndex >= destLength) return;
        dest[destIndex++] = '-';
    }
    for (int32_t i = 0; i < number.DigitCount; ++i) {
        if (destIndex >= destLength) return;
        dest[destIndex++] = number.Digits[i];
    }
}

// Each digit is the remainder of the signed division taken in absolute value, so the most
// negative value needs no special case. The digit buffer lives on this frame's stack.
__attribute__((noinline)) void ConvertIntegerToString(char* dest, int32_t& destIndex, int32_t destLength,
                                                      int64_t value) {
    int32_t digitCount = 0;
    for (int64_t rest = value;;) {
        ++digitCount;
        rest /= 10;
        if (rest == 0) break;
    }
    char* digits = static_cast<char*>(__builtin_alloca(digitCount + 1));
    UnsafeUtility::MemClear(digits, digitCount + 1);
    int64_t rest = value;
    for (int32_t i = digitCount - 1; i >= 0; --i) {
        const int64_t remainder = rest % 10;
        digits[i] = static_cast<char>('0' + (remainder < 0 ? -remainder : remainder));
        rest /= 10;
    }
    FormatNumber(dest, destIndex, destLength, NumberBuffer{digits, digitCount, value < 0});
}

}  // namespace

void Format(char* dest, int32_t& destIndex, int32_t destLength, const char* src, int32_t srcLength,
            int32_t /*formatOptionsRaw*/) {
    const int32_t room = destLength - destIndex;
    const int32_t n = room < srcLength ? room : srcLength;
    if (n <= 0) return;
    UnsafeUtility::MemCpy(dest + destIndex, src, n);
    destIndex += n;
}

void Format(char* dest, int32_t& destIndex, int32_t destLength, int32_t value, int32_t formatOptionsRaw) {
    Format(dest, destIndex, destLength, static_cast<int64_t>(value), formatOptionsRaw);
}

void Format(char* dest, int32_t& destIndex, int32_t destLength, int64_t value, int32_t /*formatOptionsRaw*/) {
    ConvertIntegerToString(dest, destIndex, destLength, value);
}

}  // namespace liro::VorsaString
