// 32-bit transparency and mask samples go to the alpha-mask job as bytes of round(255 v): alpha is
// linear in the editor (its composites of soft edges show it), while the library turns a 32-bit
// sample into a byte with the colour curve, which is right for colour only.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace liro::layers {

// Native floats, 4 bytes each, to bytes of round(255 v) (0 below 0 and for NaN, 255 from 1 up).
// The plane is padded to whole floats, as the job reads every plane through a float view.
inline void FloatSamplesToBytes(std::vector<uint8_t>& plane) {
    const size_t count = plane.size() / 4;
    for (size_t i = 0; i < count; ++i) {
        float v;
        std::memcpy(&v, plane.data() + 4 * i, 4);
        plane[i] = !(v > 0) ? 0 : v >= 1 ? 255 : static_cast<uint8_t>(std::lround(v * 255.0f));
    }
    plane.resize(count);
    plane.resize((count + 3) / 4 * 4, 0);
}

}  // namespace liro::layers
