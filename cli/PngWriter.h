// Writes RGBA pixels as an 8-bit RGBA PNG (libpng).
#pragma once

#include <liro/liro.h>

#include <span>
#include <string>

namespace liro::cli {

// Throws std::runtime_error when the file cannot be written.
void WritePng(const std::string& path, std::span<const Color32> pixels, int width, int height);

}  // namespace liro::cli
