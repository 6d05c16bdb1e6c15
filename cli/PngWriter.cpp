#include "PngWriter.h"

#include <png.h>

#include <filesystem>
#include <stdexcept>

#include "OutputFile.h"

namespace liro::cli {
namespace {

// No exception may cross libpng's C frames: a failed allocation becomes libpng's own error.
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bool stored = true;
    try {
        bytes->insert(bytes->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    if (!stored) png_error(png, "out of memory");
}

void NoFlush(png_structp) {}

}  // namespace

std::vector<uint8_t> EncodePng(std::span<const Color32> pixels, int width, int height, const PngOptions&) {
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        throw std::runtime_error("cannot encode a PNG: no pixels, or not width x height of them");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("libpng: out of memory");
    }
    std::vector<uint8_t> bytes;
    std::vector<png_const_bytep> rows(height);
    for (int y = 0; y < height; ++y)
        rows[y] = reinterpret_cast<png_const_bytep>(pixels.data() + static_cast<size_t>(y) * width);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng failed encoding a PNG of " + std::to_string(width) + " x " +
                                 std::to_string(height));
    }
    png_set_write_fn(png, &bytes, &AppendBytes, &NoFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

void WritePng(const std::string& path, std::span<const Color32> pixels, int width, int height) {
    const std::filesystem::path file(path);
    WriteOutputFile(file.has_parent_path() ? file.parent_path() : ".", file.filename().string(),
                    EncodePng(pixels, width, height, PngOptions{}));
}

}  // namespace liro::cli
