// What decoding takes at least, estimated before anything is decoded: for out-of-memory messages
// and for admitting work by the memory it will need.
#pragma once

#include <algorithm>
#include <cstdint>

#include "DecodeType.h"

namespace liro::layers {

// An image of `width` x `height` pixels: its RGBA pixels and the planes the decoder reads (colour
// planes and transparency).
inline uint64_t BytesToDecode(int64_t width, int64_t height, const LayerPlanes& planes) {
    const auto pixels = static_cast<uint64_t>(std::max<int64_t>(width, 0)) * static_cast<uint64_t>(std::max<int64_t>(height, 0));
    return pixels * (4 + static_cast<uint64_t>(planes.colorChannels + 1) * static_cast<uint64_t>(planes.byteDepth));
}

}  // namespace liro::layers
