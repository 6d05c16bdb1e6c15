// File names for layers that can never leave the output folder: whatever the layer is called, the
// name is made of letters, digits, '-', '_' and '.', and does not start with a dot.
#pragma once

#include <string>
#include <string_view>

namespace liro::cli {

// The longest safe name, in bytes (all of them ASCII).
inline constexpr size_t kSafeNameLimit = 64;

// Every byte outside [A-Za-z0-9._-] becomes '_', a multi-byte UTF-8 character counting as one;
// leading dots become '_'; an empty name becomes "layer"; the result is cut to kSafeNameLimit.
std::string SafeName(std::string_view name);

// "NNN-<safe name>.png", NNN the layer index with at least three digits.
std::string LayerFileName(int index, std::string_view name);

}  // namespace liro::cli
