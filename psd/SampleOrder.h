// From the file's sample layout to the library's: 16-bit samples little-endian, 32-bit samples
// native floats, 1-bit rows unpadded. The file stores samples big-endian and pads bitmap rows to
// a byte. Each function is one pass over contiguous bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace liro::psd {

// Swaps each 2-byte sample from big-endian to little-endian, in place.
void BigEndianToLittle16(uint8_t* samples, size_t count);

// Turns each 4-byte big-endian float into a native float, in place.
void BigEndianToNativeFloat(uint8_t* samples, size_t count);

// `height` rows of `width` pixels, each row padded to a whole byte, turned in place into one
// unpadded bit string, the last byte's spare bits clear; `rows` shrinks to its length.
void UnpadBitRows(std::vector<uint8_t>& rows, uint32_t width, uint32_t height);

}  // namespace liro::psd
