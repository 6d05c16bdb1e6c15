#include "DecodeType.h"

namespace liro::layers {

using psd::ColorMode;

std::optional<LayerPlanes> FindDecodeType(ColorMode mode, uint16_t depth) {
    const bool eightOrSixteen = depth == 8 || depth == 16;
    const int32_t byteDepth = depth / 8;
    switch (mode) {
        case ColorMode::Rgb:
            if (eightOrSixteen) return LayerPlanes{RowDecodeType_Rgb, byteDepth, 3};
            if (depth == 32) return LayerPlanes{RowDecodeType_Rgb32, 4, 3};
            break;
        case ColorMode::Grayscale:
        case ColorMode::Duotone:  // duotone documents keep their samples as grayscale
            if (eightOrSixteen) return LayerPlanes{RowDecodeType_Grayscale, byteDepth, 1};
            if (depth == 32) return LayerPlanes{RowDecodeType_Grayscale32, 4, 1};
            break;
        case ColorMode::Cmyk:
            if (eightOrSixteen) return LayerPlanes{RowDecodeType_Cmyk, byteDepth, 4};
            break;
        case ColorMode::Lab:
            if (eightOrSixteen) return LayerPlanes{RowDecodeType_Lab, byteDepth, 3};
            break;
        case ColorMode::Bitmap:
            if (depth == 1) return LayerPlanes{RowDecodeType_Bitmap, 1, 1};
            break;
        case ColorMode::Indexed:
            if (depth == 8) return LayerPlanes{RowDecodeType_Indexed, 1, 1};
            break;
        case ColorMode::Multichannel:
            break;
    }
    return std::nullopt;
}

LayerPlanes DecodeTypeFor(const psd::Document& document) {
    if (auto planes = FindDecodeType(document.mode, document.depth)) return *planes;
    throw UnsupportedModeError(document.name + ": colour mode " + psd::ColorModeName(document.mode) + " at " +
                               std::to_string(document.depth) + (document.depth == 1 ? " bit" : " bits") +
                               " is not one the library decodes");
}

std::string DecodeTypeName(RowDecodeType type) {
    switch (type) {
        case RowDecodeType_Rgb32: return "Rgb32";
        case RowDecodeType_Grayscale32: return "Grayscale32";
        case RowDecodeType_Rgb: return "Rgb";
        case RowDecodeType_Cmyk: return "Cmyk";
        case RowDecodeType_Bitmap: return "Bitmap";
        case RowDecodeType_Grayscale: return "Grayscale";
        case RowDecodeType_Indexed: return "Indexed";
        case RowDecodeType_Lab: return "Lab";
    }
    return "decode type " + std::to_string(static_cast<int>(type));
}

}  // namespace liro::layers
