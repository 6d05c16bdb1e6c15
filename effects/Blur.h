// The two spreads of a matte that effects are made of. Both are separable and cost a fixed few
// passes over the plane whatever the radius: the Gaussian is three running box sums per axis, the
// distance is the exact Euclidean distance transform of Felzenszwalb and Huttenlocher (one pass
// per axis over lower envelopes of parabolas).
#pragma once

#include <functional>

#include "Plane.h"

namespace liro::effects {

// Blurs the plane in place with a Gaussian of standard deviation `sigma` pixels (three box blurs
// per axis of widths chosen to match its variance); values beyond the plane count as `outside`.
// sigma <= 0 leaves the plane as it is.
void GaussianBlur(Plane& plane, double sigma, float outside = 0.0f);

// How far a Gaussian blur of `sigma` reaches: beyond this many pixels its weights are zero.
int32_t GaussianReach(double sigma);

// For every pixel, the Euclidean distance in pixels to the nearest pixel whose value satisfies
// `inSet` (0 for those themselves); pixels beyond the plane are in the set when `outsideInSet`.
// A plane with no pixel in the set gives distances larger than the plane.
Plane DistanceToSet(const Plane& plane, const std::function<bool(float)>& inSet, bool outsideInSet);

// Spreads a matte outwards by `radius` pixels: each pixel becomes at least the coverage of a disc
// of that radius around the nearest half-covered pixel, antialiased over one pixel. Beyond the
// plane counts as covered when `outside` >= 0.5.
void Dilate(Plane& plane, double radius, float outside = 0.0f);

}  // namespace liro::effects
