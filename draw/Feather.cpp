/*
 * Blurs a plane of floats with a Gaussian cut off at three standard deviations, as two
 * one-dimensional passes, rows then columns, which match a full two-dimensional kernel up to
 * rounding at far less cost.
 */
#include "Feather.h"

#include <algorithm>
#include <cmath>

namespace liro::draw {

int32_t FeatherReach(double radius) {
    // The negated test catches NaN as well.
    if (!(radius > 0) || !std::isfinite(radius)) return 0;
    // A radius of 2.5 reaches 8 values each way, so the kernel holds 17.
    return static_cast<int32_t>(std::ceil(std::min(radius, 1000.0) * 3));
}

void Feather(std::vector<float>& plane, int32_t width, int32_t height, double radius, float outside) {
    const int32_t reach = FeatherReach(radius);
    if (reach == 0 || width <= 0 || height <= 0) return;
    const double sigma = std::min(radius, 1000.0);
    std::vector<float> kernel(static_cast<size_t>(2 * reach + 1));
    double sum = 0;
    for (int32_t i = -reach; i <= reach; ++i) sum += kernel[static_cast<size_t>(i + reach)] = static_cast<float>(std::exp(-0.5 * i * i / (sigma * sigma)));
    // Weights summing to 1 leave a flat plane flat when `outside` has the same value.
    for (float& k : kernel) k = static_cast<float>(k / sum);
    std::vector<float> line;
    const auto pass = [&](int32_t count, int32_t length, auto at) {
        line.resize(static_cast<size_t>(length));
        for (int32_t c = 0; c < count; ++c) {
            // Copied out first, because writing back in place would feed blurred values into later
            // sums.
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
    pass(width, height, [&](int32_t column, int32_t y) -> float& { return plane[static_cast<size_t>(y) * width + column]; });
}

}  // namespace liro::draw
