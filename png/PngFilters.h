// PNG row filters (filter method 0) for 8-bit RGBA rows, and the per-row choice among them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace liro::png {

enum class PngFilter : uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

inline constexpr size_t kPngBytesPerPixel = 4;

// Writes the filter type byte and the filtered row into `out` (row.size() + 1 bytes). `prior` is
// the row above, all zeros for the first row of the image, as a decoder sees it.
void FilterRow(PngFilter filter, std::span<const uint8_t> row, std::span<const uint8_t> prior, uint8_t* out);

// The filter with the smallest sum of the filtered bytes taken as signed magnitudes, the usual
// heuristic (the lowest filter type on a tie); its row goes into `out`. `scratch` holds
// row.size() + 1 bytes.
PngFilter FilterRowAdaptive(std::span<const uint8_t> row, std::span<const uint8_t> prior, uint8_t* out,
                            uint8_t* scratch);

}  // namespace liro::png
