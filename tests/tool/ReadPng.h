// A PNG file read back as RGBA pixels, for the tool's tests.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>

#include "layers/LayerImage.h"

namespace liro::cli {

inline layers::Image ReadPng(const std::filesystem::path& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    png.format = PNG_FORMAT_RGBA;
    layers::Image image{static_cast<int32_t>(png.width), static_cast<int32_t>(png.height),
                        std::vector<Color32>(static_cast<size_t>(png.width) * png.height)};
    png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr);
    return image;
}

}  // namespace liro::cli
