// An adjustment layer: it changes the backdrop composited so far in its group (or, clipped, in its
// base's run) instead of drawing pixels of its own. The renderer copies each backdrop row, has the
// adjustment change the copy, and composites the result back over the backdrop with the node's
// coverage (its content's alpha: the mask), opacity, fill opacity and blend mode, like a layer;
// the backdrop's alpha stays.
#pragma once

#include <cstdint>

namespace liro::compose {

class Adjustment {
public:
    virtual ~Adjustment() = default;

    // Replaces `count` straight-colour pixels (r, g, b, a in [0, 1], four floats each) by their
    // adjusted colour; alpha stays. Called concurrently for different rows.
    virtual void Apply(float* rgba, int32_t count) const = 0;
};

}  // namespace liro::compose
