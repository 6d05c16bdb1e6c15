// The message formatter: appends text pieces and decimal integers to a fixed-capacity buffer,
// cutting silently at the capacity. Only the options word 0 (plain decimal) is used.
#pragma once

#include <stdint.h>

namespace liro::VorsaString {

// Appends srcLength characters of src, as many as fit.
void Format(char* dest, int32_t& destIndex, int32_t destLength, const char* src, int32_t srcLength,
            int32_t formatOptionsRaw);
// Appends the integer in decimal: "-" when negative, then the digits, no padding.
void Format(char* dest, int32_t& destIndex, int32_t destLength, int32_t value, int32_t formatOptionsRaw);
void Format(char* dest, int32_t& destIndex, int32_t destLength, int64_t value, int32_t formatOptionsRaw);

// Convenience for a string literal piece; the NUL is not appended.
template <int32_t N>
inline void Format(char* dest, int32_t& destIndex, int32_t destLength, const char (&piece)[N]) {
    Format(dest, destIndex, destLength, piece, N - 1, 0);
}

}  // namespace liro::VorsaString
