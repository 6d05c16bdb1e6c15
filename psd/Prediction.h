// ZIP with prediction: each row holds differences from the sample before it, undone here.
//   8-bit:  byte differences.
//   16-bit: differences of big-endian 16-bit words.
//   32-bit: byte differences over the row laid out as four byte planes (all first bytes of the
//           row's big-endian floats, then all second bytes, ...).
// Each function turns `rows` rows of `width` samples in place into the library's order too:
// 16-bit little-endian, 32-bit native floats.
#pragma once

#include <cstddef>
#include <cstdint>

namespace liro::psd {

void UndoPrediction8(uint8_t* rows, size_t width, size_t rowCount);
void UndoPrediction16(uint8_t* rows, size_t width, size_t rowCount);
void UndoPrediction32(uint8_t* rows, size_t width, size_t rowCount);

}  // namespace liro::psd
