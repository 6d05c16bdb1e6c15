// RGBA pixels as an 8-bit RGBA PNG (libpng), encoded in memory.
#pragma once

#include <liro/liro.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace liro::cli {

// How the PNG is encoded; libpng's defaults for now.
struct PngOptions {};

// The PNG file's bytes. Throws std::runtime_error when the pixels are not width x height of them
// or libpng fails.
std::vector<uint8_t> EncodePng(std::span<const Color32> pixels, int width, int height, const PngOptions& options);

// EncodePng, then WriteOutputFile into the path's folder. Throws std::runtime_error.
void WritePng(const std::string& path, std::span<const Color32> pixels, int width, int height);

}  // namespace liro::cli
