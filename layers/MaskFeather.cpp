/*
 * Softens a mask with a Gaussian blur done as two one-dimensional passes. FeatherMaskOver lays the
 * mask on a float plane wider than the layer by FeatherReach on each side, has Feather blur it,
 * then writes it back at its own depth. Both functions take the reach from FeatherReach, so the
 * margin matches the kernel.
 */
#include "MaskFeather.h"

#include <algorithm>
#include <cmath>

namespace liro::layers {

int32_t FeatherReach(double radius) {
    if (!(radius > 0) || !std::isfinite(radius)) return 0;
    // Three standard deviations, rounded up: radius 2.5 gives 8. The cap at 1000 keeps the reach
    // within 3000, and Feather must cap sigma the same way.
    return static_cast<int32_t>(std::ceil(std::min(radius, 1000.0) * 3));
}

void Feather(std::vector<float>& plane, int32_t width, int32_t height, double radius, float outside) {
    const int32_t reach = FeatherReach(radius);
    if (reach == 0 || width <= 0 || height <= 0) return;
    const double sigma = std::min(radius, 1000.0);
    std::vector<float> kernel(static_cast<size_t>(2 * reach + 1));
    double sum = 0;
    // The sum adds the values as stored in float, so dividing by it makes the weights total 1, up
    // to rounding, and a flat plane stays flat.
    for (int32_t i = -reach; i <= reach; ++i) sum += kernel[static_cast<size_t>(i + reach)] = static_cast<float>(std::exp(-0.5 * i * i / (sigma * sigma)));
    for (float& k : kernel) k = static_cast<float>(k / sum);
    std::vector<float> line;
    const auto pass = [&](int32_t count, int32_t length, auto at) {
        line.resize(static_cast<size_t>(length));
        for (int32_t c = 0; c < count; ++c) {
            // Work from a copy of the line: results are written back in place, and the next pixels
            // still need their neighbours unblurred.
            for (int32_t i = 0; i < length; ++i) line[static_cast<size_t>(i)] = at(c, i);
            for (int32_t i = 0; i < length; ++i) {
                double v = 0;
                for (int32_t k = -reach; k <= reach; ++k) {
                    const int32_t j = i + k;
                    v += kernel[static_cast<size_t>(k + reach)] * (j < 0 || j >= length ? outside : line[static_cast<size_t>(j)]);
                }
                at(c, i) = static_cast<float>(v);
            }
        }
    };
    pass(height, width, [&](int32_t row, int32_t x) -> float& { return plane[static_cast<size_t>(row) * width + x]; });
    // Runs on the output of the row pass; the two together equal the full two-dimensional blur.
    pass(width, height, [&](int32_t column, int32_t y) -> float& { return plane[static_cast<size_t>(y) * width + column]; });
}

Rectangle FeatherMaskOver(std::vector<uint8_t>& samples, const Rectangle& rect, int32_t width, int32_t height,
                          int32_t byteDepth, uint8_t background, double radius) {
    const int32_t reach = FeatherReach(radius);
    const int64_t wide64 = int64_t{width} + 2 * int64_t{reach}, tall64 = int64_t{height} + 2 * int64_t{reach};
    // At most 2^29 values, which is 2 GiB of floats. The samples stay untouched here, so the old
    // rectangle still describes them.
    if (wide64 * tall64 > (int64_t{1} << 31) / 4) return rect;  // too large to widen: kept sharp
    const auto wide = static_cast<int32_t>(wide64), tall = static_cast<int32_t>(tall64);
    const double full = byteDepth == 2 ? 65535.0 : 255.0;
    const auto sampleAt = [&](int64_t index) {
        return byteDepth == 2 ? (samples[2 * index] | samples[2 * index + 1] << 8) / full : samples[index] / full;
    };
    std::vector<float> plane(static_cast<size_t>(wide) * tall, background / 255.0f);
    for (int32_t y = 0; y < tall; ++y) {
        // From plane row to mask row: with reach 8 and rect.Y 3, row 11 is mask row 0. Rows and
        // columns outside the mask keep the background already filled in.
        const int64_t maskY = int64_t{y} - reach - rect.Y;
        if (maskY < 0 || maskY >= rect.Height) continue;
        for (int32_t x = 0; x < wide; ++x) {
            const int64_t maskX = int64_t{x} - reach - rect.X;
            if (maskX >= 0 && maskX < rect.Width)
                plane[static_cast<size_t>(y) * wide + x] = static_cast<float>(sampleAt(maskY * rect.Width + maskX));
        }
    }
    Feather(plane, wide, tall, radius, background / 255.0f);
    samples.assign(static_cast<size_t>(wide) * tall * byteDepth, 0);
    for (size_t i = 0; i < plane.size(); ++i) {
        // Clamped first, because rounding in the weights can carry a value slightly past 1, which
        // would wrap when cut to the sample's width.
        const auto v = static_cast<uint32_t>(std::lround(std::clamp(plane[i], 0.0f, 1.0f) * full));
        if (byteDepth == 2) {
            samples[2 * i] = static_cast<uint8_t>(v);
            samples[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        } else {
            samples[i] = static_cast<uint8_t>(v);
        }
    }
    // Plane pixel (reach, reach) is the layer's top-left. A 100 x 50 layer with reach 8 gives {-8,
    // -8, 116, 66}. With reach 0 the samples are still recut to the layer's own rectangle.
    return Rectangle{-reach, -reach, wide, tall};
}

}  // namespace liro::layers
