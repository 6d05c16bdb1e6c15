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

std::vector<uint8_t> UnpadBitRows(const uint8_t* rows, uint32_t width, uint32_t height) {
    const size_t rowBytes = (size_t{width} + 7) / 8;
    const size_t bits = size_t{width} * height;
    std::vector<uint8_t> packed((bits + 7) / 8, 0);
    if (width % 8 == 0) {
        if (!packed.empty()) std::memcpy(packed.data(), rows, packed.size());
        return packed;
    }
    // Each row's bytes are shifted right by where the row starts within its first byte; the
    // padding bits of the row's last byte are cleared first so they cannot reach the next row.
    const uint8_t lastByteMask = static_cast<uint8_t>(0xFF << (8 - width % 8));
    size_t start = 0;  // bit position of the row in `packed`
    for (uint32_t y = 0; y < height; ++y, start += width) {
        const uint8_t* row = rows + y * rowBytes;
        const size_t first = start >> 3;
        const unsigned shift = start & 7;
        for (size_t i = 0; i < rowBytes; ++i) {
            const uint8_t value = i + 1 == rowBytes ? static_cast<uint8_t>(row[i] & lastByteMask) : row[i];
            packed[first + i] |= static_cast<uint8_t>(value >> shift);
            if (shift != 0 && first + i + 1 < packed.size())
                packed[first + i + 1] |= static_cast<uint8_t>(value << (8 - shift));
        }
    }
    return packed;
}

}  // namespace liro::psd
