#include "SampleOrder.h"

#include <cstring>

namespace liro::psd {

void BigEndianToLittle16(uint8_t* samples, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t high = samples[2 * i];
        samples[2 * i] = samples[2 * i + 1];
        samples[2 * i + 1] = high;
    }
}

void BigEndianToNativeFloat(uint8_t* samples, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = samples + 4 * i;
        uint32_t bits = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
        std::memcpy(p, &bits, 4);
    }
}

void UnpadBitRows(std::vector<uint8_t>& rows, uint32_t width, uint32_t height) {
    const size_t rowBytes = (size_t{width} + 7) / 8;  // at most 37500 (Limits.h)
    const size_t packedBytes = (size_t{width} * height + 7) / 8;
    if (width % 8 != 0) {
        // Row y moves from bit y * 8 * rowBytes to bit y * width, never later, so rows can move
        // forward in place one after the other: each is copied out (its padding bits cleared, so
        // they cannot reach the next row) before its bits are written, and what it writes ends
        // before the next row's bytes begin. The first byte it writes keeps the bits the row
        // before left there.
        const uint8_t lastByteMask = static_cast<uint8_t>(0xFF << (8 - width % 8));
        std::vector<uint8_t> row(rowBytes);
        uint8_t* packed = rows.data();
        size_t start = 0;  // bit position of the row in the packed string
        for (uint32_t y = 0; y < height; ++y, start += width) {
            std::memcpy(row.data(), rows.data() + y * rowBytes, rowBytes);
            row[rowBytes - 1] &= lastByteMask;
            const size_t first = start >> 3;
            const unsigned shift = start & 7;
            const size_t outBytes = (shift + width + 7) / 8;
            for (size_t j = 0; j < outBytes; ++j) {
                uint8_t value = j < rowBytes ? static_cast<uint8_t>(row[j] >> shift) : 0;
                if (shift != 0 && j >= 1) value |= static_cast<uint8_t>(row[j - 1] << (8 - shift));
                if (j == 0) value |= static_cast<uint8_t>(packed[first] & ~(0xFF >> shift));
                packed[first + j] = value;
            }
        }
    }
    rows.resize(packedBytes);
}

}  // namespace liro::psd
