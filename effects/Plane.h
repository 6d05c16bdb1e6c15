// A plane of coverage values, one float per pixel, rows top to bottom: the masks effects are
// drawn from (the layer's alpha, a blurred or spread copy of it, a stroke's ring).
#pragma once

#include <cstdint>
#include <vector>

namespace liro::effects {

struct Plane {
    int32_t width = 0, height = 0;
    std::vector<float> values;  // width * height

    Plane() = default;
    Plane(int32_t w, int32_t h, float fill = 0.0f)
        : width(w), height(h), values(static_cast<size_t>(w) * static_cast<size_t>(h), fill) {}

    float& At(int32_t x, int32_t y) { return values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
    float At(int32_t x, int32_t y) const {
        return values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
    // The value at (x, y), `outside` beyond the plane: for shifted copies.
    float AtOr(int64_t x, int64_t y, float outside) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return outside;
        return At(static_cast<int32_t>(x), static_cast<int32_t>(y));
    }
};

}  // namespace liro::effects
