// The library's views count elements in int32: what a layer hands to the jobs must fit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace liro::layers {

inline constexpr int64_t kViewLimit = std::numeric_limits<int32_t>::max();

// The pixels and every plane's bytes of `width` x `height` must fit; throws std::length_error
// naming `what` otherwise.
inline void CheckViewSizes(int64_t width, int64_t height, int32_t byteDepth, const std::string& what) {
    const int64_t pixels = width * height;
    if (pixels > kViewLimit || pixels * byteDepth > kViewLimit)
        throw std::length_error(what + " of " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels is past the 2147483647 elements the library's views hold");
}

// A mask position relative to the layer's top-left pixel. Positions that do not fit in int32
// belong to a mask so far from the layer (sizes stay within 300000) that it covers none of it;
// clamping keeps it clear of the layer.
inline int32_t RelativePosition(int32_t maskEdge, int32_t layerEdge) {
    constexpr int64_t kFar = int64_t{1} << 30;
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{maskEdge} - layerEdge, -kFar, kFar));
}

}  // namespace liro::layers
