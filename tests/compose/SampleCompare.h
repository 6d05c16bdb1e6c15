// How close a render is to the editor's stored composite: both over an opaque white backdrop (the
// editor stores a transparent document's composite blended over white), compared per channel.
#pragma once

#include <liro/liro.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "layers/LayerImage.h"

namespace liro::test {

struct Closeness {
    double withinTwo = 0;  // the fraction of pixels whose every channel is within 2 levels
    int maxDifference = 0;
    double meanDifference = 0;  // per channel
};

// The pixel over white, as the editor stores it.
inline Color32 OverWhite(Color32 c) {
    auto channel = [&](uint8_t v) {
        return static_cast<uint8_t>((v * c.a + 255 * (255 - c.a) + 127) / 255);
    };
    return Color32{channel(c.r), channel(c.g), channel(c.b), 255};
}

// Both over white: the stored composite as decoded (its colour recovered from the white matte
// when it has transparency) goes back over white, as the file holds it.
inline Closeness Compare(const layers::Image& rendered, const layers::Image& stored) {
    Closeness closeness;
    if (rendered.pixels.size() != stored.pixels.size() || rendered.pixels.empty()) return closeness;
    size_t close = 0;
    double total = 0;
    for (size_t i = 0; i < rendered.pixels.size(); ++i) {
        const Color32 a = OverWhite(rendered.pixels[i]), b = OverWhite(stored.pixels[i]);
        const int d[3] = {std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)};
        const int worst = std::max({d[0], d[1], d[2]});
        closeness.maxDifference = std::max(closeness.maxDifference, worst);
        total += d[0] + d[1] + d[2];
        if (worst <= 2) ++close;
    }
    closeness.withinTwo = static_cast<double>(close) / static_cast<double>(rendered.pixels.size());
    closeness.meanDifference = total / (3.0 * static_cast<double>(rendered.pixels.size()));
    return closeness;
}

}  // namespace liro::test
