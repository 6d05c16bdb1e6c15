// Rows of interleaved RGBA worked as planes: a block of pixels is split into red, green and blue
// arrays, an adjustment's loop runs over those arrays (one sample per lane, no stride, so the
// compiler vectorises it, table reads as gathers), and the block is put back. Alpha stays.
#pragma once

#include <cstdint>

namespace liro::adjust {

inline constexpr int kPlanarBlock = 64;

// body(r, g, b, n) for each block of at most kPlanarBlock pixels.
template <class Body>
inline void InPlanes(float* rgba, int32_t count, Body&& body) {
    alignas(32) float r[kPlanarBlock], g[kPlanarBlock], b[kPlanarBlock];
    for (int32_t start = 0; start < count; start += kPlanarBlock) {
        const int n = count - start < kPlanarBlock ? static_cast<int>(count - start) : kPlanarBlock;
        float* pixels = rgba + 4 * static_cast<int64_t>(start);
        for (int i = 0; i < n; ++i) {
            r[i] = pixels[4 * i];
            g[i] = pixels[4 * i + 1];
            b[i] = pixels[4 * i + 2];
        }
        body(r, g, b, n);
        for (int i = 0; i < n; ++i) {
            pixels[4 * i] = r[i];
            pixels[4 * i + 1] = g[i];
            pixels[4 * i + 2] = b[i];
        }
    }
}

}  // namespace liro::adjust
