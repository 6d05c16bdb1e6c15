// A mask's feather: the editor softens a layer mask or a vector mask by a Gaussian blur whose
// radius is the feather (taken as the Gaussian's standard deviation), the mask's background
// beyond its rectangle. Applied on the host before the mask goes to the library, so that renders
// and exported layers shown with their masks both carry it.
#pragma once

#include <liro/liro.h>

#include <cstdint>
#include <vector>

namespace liro::layers {

// Blurs `plane` (width x height values, rows top to bottom) in place; nothing for a radius of 0
// or less. Values beyond the plane are taken as `outside`.
void Feather(std::vector<float>& plane, int32_t width, int32_t height, double radius, float outside);

// How far a feather of `radius` reaches: the plane must extend this far past what is kept.
int32_t FeatherReach(double radius);

// A layer's mask samples (the library's layout, `byteDepth` 1 or 2) over `rect` (relative to a
// layer of width x height) feathered: replaced by samples over the layer's rectangle widened by
// the feather's reach, the mask's background beyond its own rectangle, blurred. Returns the new
// rectangle, relative to the layer as `rect` was.
Rectangle FeatherMaskOver(std::vector<uint8_t>& samples, const Rectangle& rect, int32_t width, int32_t height,
                          int32_t byteDepth, uint8_t background, double radius);

}  // namespace liro::layers
