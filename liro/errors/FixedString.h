// A message buffer on the failing thread's stack: a 16-bit character count, Capacity single-byte
// characters and one byte for the terminating NUL.
#pragma once

#include <stdint.h>

namespace liro {

template <int32_t Capacity>
struct FixedString {
    static constexpr int32_t kCapacity = Capacity;
    uint16_t Count;
    char Chars[Capacity + 1];
};

}  // namespace liro
