// File names for layers that can never leave the output folder nor hide what they are: whatever
// the layer is called, the name holds no '/', no NUL, no control or format character, and does
// not start with a dot. Letters of every script stay readable (`Фон` gives `000-Фон.png`).
#pragma once

#include <string>
#include <string_view>

namespace liro::cli {

// The longest safe name, in bytes; it is cut before a character that would not fit whole.
inline constexpr size_t kSafeNameLimit = 64;

// '/', NUL, control and format characters (Utf8.h) and each byte that is not UTF-8 become '_';
// leading dots become '_' (so neither "." nor ".." nor a hidden file can result); an empty name
// becomes "layer"; the result is at most kSafeNameLimit bytes of whole characters.
std::string SafeName(std::string_view name);

// Digits of the index prefix for a document with `layerCount` layers: the digits of the count,
// at least three (`0000-` from 1000 layers on), so that the files sort in layer order.
int LayerIndexDigits(size_t layerCount);

// "NNN-<safe name>.png", NNN the layer index zero-padded to `digits` digits.
std::string LayerFileName(int index, std::string_view name, int digits = 3);

}  // namespace liro::cli
