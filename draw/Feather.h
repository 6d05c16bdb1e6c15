// A mask's feather: the editor softens a layer mask or a vector mask by a Gaussian blur whose
// radius is the feather (taken as the Gaussian's standard deviation), edges held at the mask's
// value beyond the plane.
#pragma once

#include <cstdint>
#include <vector>

namespace liro::draw {

// Blurs `plane` (width x height values, rows top to bottom) in place; nothing for a radius of 0
// or less. Values beyond the plane are taken as `outside`.
void Feather(std::vector<float>& plane, int32_t width, int32_t height, double radius, float outside);

// How far a feather of `radius` reaches: the plane must extend this far past what is kept.
int32_t FeatherReach(double radius);

}  // namespace liro::draw
