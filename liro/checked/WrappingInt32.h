// Index arithmetic is signed 32-bit and wraps around. C++ leaves signed overflow undefined, so the
// operations go through uint32_t, whose wrap is defined, and back (modular since C++20).
#pragma once

#include <stdint.h>

namespace liro {

constexpr int32_t WrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
constexpr int32_t WrapSub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
constexpr int32_t WrapMul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

}  // namespace liro
