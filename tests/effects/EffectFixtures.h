// Small layers and effect descriptors for the effect tests: a layer image from a picture of
// characters, and effect descriptors written the way the editor writes them.
#pragma once

#include <liro/liro.h>

#include <string>
#include <vector>

#include "DescriptorWriter.h"
#include "effects/LayerStyle.h"
#include "layers/LayerImage.h"
#include "psd/ByteReader.h"
#include "psd/Descriptor.h"

namespace liro::effects::test {

// '#' an opaque pixel of `color`, '+' a half-covered one, '.' transparent; rows of equal length.
inline layers::Image Picture(const std::vector<std::string>& rows, Color32 color = Color32{255, 0, 0, 255}) {
    layers::Image image;
    image.height = static_cast<int32_t>(rows.size());
    image.width = rows.empty() ? 0 : static_cast<int32_t>(rows[0].size());
    for (const std::string& row : rows)
        for (const char c : row) {
            Color32 pixel = color;
            pixel.a = c == '#' ? 255 : c == '+' ? 128 : 0;
            image.pixels.push_back(pixel);
        }
    return image;
}

// The alpha of an image as a picture: '#' 255, '.' 0, '+' anything between.
inline std::vector<std::string> AlphaPicture(const layers::Image& image) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < image.height; ++y) {
        std::string row;
        for (int32_t x = 0; x < image.width; ++x) {
            const uint8_t a = image.pixels[static_cast<size_t>(y * image.width + x)].a;
            row.push_back(a == 255 ? '#' : a == 0 ? '.' : '+');
        }
        rows.push_back(row);
    }
    return rows;
}

inline void Rgb(liro::test::DescriptorWriter& writer, const std::string& key, double r, double g, double b) {
    writer.BeginObject(key, "RGBC").Double("Rd  ", r).Double("Grn ", g).Double("Bl  ", b).End();
}

// Reads back a descriptor body written without its version.
inline psd::Descriptor Parse(const std::vector<uint8_t>& bytes) {
    psd::ByteReader reader(bytes.data(), bytes.size(), "fixture", 0, bytes.size(), "descriptor", "effects");
    return psd::ReadDescriptor(reader);
}

}  // namespace liro::effects::test
