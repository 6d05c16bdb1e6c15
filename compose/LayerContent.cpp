#include "LayerContent.h"

#include <algorithm>

namespace liro::compose {

void ImageContent::Rows(int32_t first, int32_t count, std::span<Color32> out) const {
    const size_t from = static_cast<size_t>(first) * static_cast<size_t>(image_.width);
    const size_t pixels = static_cast<size_t>(count) * static_cast<size_t>(image_.width);
    std::copy_n(image_.pixels.begin() + static_cast<std::ptrdiff_t>(from), std::min(pixels, out.size()), out.begin());
}

const Color32* ImageContent::RowsInPlace(int32_t first, int32_t /*count*/) const {
    return image_.pixels.data() + static_cast<size_t>(first) * static_cast<size_t>(image_.width);
}

}  // namespace liro::compose
