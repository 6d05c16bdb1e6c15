/*
 * Turns stored differences back into samples with running sums that start afresh on each row and
 * wrap at the size of the unit summed. The 16- and 32-bit versions also reorder the bytes, so
 * their output needs no further swap.
 */
#include "Prediction.h"

#include <cstring>
#include <vector>

namespace liro::psd {

void UndoPrediction8(uint8_t* rows, size_t width, size_t rowCount) {
    for (size_t y = 0; y < rowCount; ++y) {
        uint8_t* row = rows + y * width;
        for (size_t x = 1; x < width; ++x) row[x] = static_cast<uint8_t>(row[x] + row[x - 1]);
    }
}

void UndoPrediction16(uint8_t* rows, size_t width, size_t rowCount) {
    for (size_t y = 0; y < rowCount; ++y) {
        uint8_t* row = rows + y * width * 2;
        uint16_t previous = 0;
        for (size_t x = 0; x < width; ++x) {
            // With `previous` 0x01FF, bytes 00 02 give 0x0201, stored as 01 02.
            uint16_t value = static_cast<uint16_t>((row[2 * x] << 8 | row[2 * x + 1]) + previous);
            row[2 * x] = static_cast<uint8_t>(value);
            row[2 * x + 1] = static_cast<uint8_t>(value >> 8);
            previous = value;
        }
    }
}

void UndoPrediction32(uint8_t* rows, size_t width, size_t rowCount) {
    const size_t rowBytes = width * 4;
    std::vector<uint8_t> planes(rowBytes);
    for (size_t y = 0; y < rowCount; ++y) {
        uint8_t* row = rows + y * rowBytes;
        // The sum runs on across the plane boundaries.
        for (size_t i = 1; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - 1]);
        // Interleaving in place would destroy plane bytes still to be read: at width 2, sample 0
        // takes bytes 0, 2, 4 and 6 but overwrites 0 to 3.
        std::memcpy(planes.data(), row, rowBytes);
        const uint8_t* first = planes.data();
        for (size_t x = 0; x < width; ++x) {
            uint32_t bits = uint32_t{first[x]} << 24 | uint32_t{first[width + x]} << 16 |
                            uint32_t{first[2 * width + x]} << 8 | uint32_t{first[3 * width + x]};
            std::memcpy(row + 4 * x, &bits, 4);
        }
    }
}

}  // namespace liro::psd
