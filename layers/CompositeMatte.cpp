/*
 * Undoes the blend over white in place, one colour plane at a time. RemoveWhiteMatte picks the
 * transparency plane and each channel's white level, then hands the plane to the float loop at
 * four bytes per sample or the integer loop otherwise. Transparency is only read, so every channel
 * is divided by the same values.
 */
#include "CompositeMatte.h"

#include <algorithm>
#include <cstring>

namespace liro::layers {
namespace {

// Two-byte samples are low byte first on any host. The 64-bit result keeps the doubled products in
// UnblendIntegers from wrapping at 16 bits.
uint64_t Sample(const uint8_t* plane, size_t index, int32_t byteDepth) {
    return byteDepth == 1 ? plane[index] : uint64_t{plane[2 * index]} | uint64_t{plane[2 * index + 1]} << 8;
}

void Store(uint8_t* plane, size_t index, int32_t byteDepth, uint64_t value) {
    if (byteDepth == 1) {
        plane[index] = static_cast<uint8_t>(value);
    } else {
        plane[2 * index] = static_cast<uint8_t>(value);
        plane[2 * index + 1] = static_cast<uint8_t>(value >> 8);
    }
}

void UnblendIntegers(std::vector<uint8_t>& colour, const std::vector<uint8_t>& alpha, int32_t byteDepth, uint64_t max,
                     uint64_t white) {
    const size_t pixels = std::min(colour.size(), alpha.size()) / static_cast<size_t>(byteDepth);
    for (size_t i = 0; i < pixels; ++i) {
        const uint64_t a = Sample(alpha.data(), i, byteDepth);
        if (a == 0 || a >= max) continue;
        const uint64_t s = Sample(colour.data(), i, byteDepth);
        // At 8 bits with a = 128, s = 200 gives 51000 - 32385 = 18615, and (37230 + 128) / 256
        // stores 145. With s = 100, covered is 25500, below matte; the unsigned difference would
        // wrap, so 0 is stored.
        const uint64_t covered = s * max, matte = white * (max - a);
        // Rounded to nearest: floor((2n + a) / 2a) for n = s * max - white * (max - a) >= 0.
        const uint64_t c = covered <= matte ? 0 : std::min(max, (2 * (covered - matte) + a) / (2 * a));
        Store(colour.data(), i, byteDepth, c);
    }
}

void UnblendFloats(std::vector<uint8_t>& colour, const std::vector<uint8_t>& alpha, double white) {
    const size_t pixels = std::min(colour.size(), alpha.size()) / 4;
    for (size_t i = 0; i < pixels; ++i) {
        float a, s;
        std::memcpy(&a, alpha.data() + 4 * i, 4);
        // Written as a negated range test so that a NaN alpha is skipped too.
        if (!(a > 0.0f && a < 1.0f)) continue;
        std::memcpy(&s, colour.data() + 4 * i, 4);
        const double c = std::clamp((double{s} - white * (1.0 - a)) / a, 0.0, 1.0);
        const auto result = static_cast<float>(c);
        std::memcpy(colour.data() + 4 * i, &result, 4);
    }
}

}  // namespace

void RemoveWhiteMatte(std::vector<std::vector<uint8_t>>& planes, const LayerPlanes& layout, psd::ColorMode mode) {
    if (mode == psd::ColorMode::Indexed || mode == psd::ColorMode::Bitmap) return;
    // Without a plane after the colour planes there is no transparency to undo.
    if (planes.size() <= static_cast<size_t>(layout.colorChannels)) return;
    const std::vector<uint8_t>& alpha = planes[layout.colorChannels];
    for (int c = 0; c < layout.colorChannels; ++c) {
        const bool middle = mode == psd::ColorMode::Lab && c > 0;
        if (layout.byteDepth == 4) {
            UnblendFloats(planes[c], alpha, middle ? 0.5 : 1.0);
        } else {
            const uint64_t max = layout.byteDepth == 1 ? 255 : 65535;
            // The middle is 128 at 8 bits and 32768 at 16.
            UnblendIntegers(planes[c], alpha, layout.byteDepth, max, middle ? (max + 1) / 2 : max);
        }
    }
}

}  // namespace liro::layers
