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
    size_t out = 0;  // bit position in `packed`
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = rows + y * rowBytes;
        for (uint32_t x = 0; x < width; ++x, ++out) {
            if ((row[x >> 3] >> (7 - (x & 7)) & 1) != 0) packed[out >> 3] |= static_cast<uint8_t>(0x80 >> (out & 7));
        }
    }
    return packed;
}

}  // namespace liro::psd
