// The facts of each of the library's decode types, in one place for everything host-side: the
// tool, the demo, the benchmarks and the tests read them here. (The library has its own dispatch
// on RowDecodeType; tests/host proves the two agree.) Header-only, so that host-side code that
// links nothing of layers/ can read it too.
#pragma once

#include <liro/liro.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "psd/Document.h"

namespace liro::layers {

struct DecodeTypeFacts {
    RowDecodeType type;
    std::string_view name;             // as the manifest and the listing give it
    int colorPlanes;                   // planes read, ColorChannel0 on
    bool readsPalette;                 // reads ColorModeData: 256 red, 256 green, 256 blue bytes
    bool bitPlanes;                    // one bit per sample, rows packed to whole bytes, MSB first
    std::array<int32_t, 2> byteDepths; // the ByteDepth values its converter takes; 0 fills
};

inline constexpr DecodeTypeFacts kDecodeTypes[] = {
    {RowDecodeType_Rgb32, "Rgb32", 3, false, false, {4, 0}},
    {RowDecodeType_Grayscale32, "Grayscale32", 1, false, false, {4, 0}},
    {RowDecodeType_Rgb, "Rgb", 3, false, false, {1, 2}},
    {RowDecodeType_Cmyk, "Cmyk", 4, false, false, {1, 2}},
    {RowDecodeType_Bitmap, "Bitmap", 1, false, true, {1, 0}},
    {RowDecodeType_Grayscale, "Grayscale", 1, false, false, {1, 2}},
    {RowDecodeType_Indexed, "Indexed", 1, true, false, {1, 2}},
    {RowDecodeType_Lab, "Lab", 3, false, false, {1, 2}},
};

// The facts of `type`, or null for a value that is no decode type (the library decodes nothing).
constexpr const DecodeTypeFacts* FindDecodeTypeFacts(int32_t type) {
    for (const DecodeTypeFacts& facts : kDecodeTypes)
        if (facts.type == type) return &facts;
    return nullptr;
}

// Which decode type reads a document of each colour mode and depth (bits per sample), with the
// bytes per sample its planes hold. A mode and depth that is not here is not decodable.
struct ColorModeDecode {
    psd::ColorMode mode;
    uint16_t depth;
    RowDecodeType type;
    int32_t byteDepth;
};

inline constexpr ColorModeDecode kColorModeDecodes[] = {
    {psd::ColorMode::Rgb, 8, RowDecodeType_Rgb, 1},
    {psd::ColorMode::Rgb, 16, RowDecodeType_Rgb, 2},
    {psd::ColorMode::Rgb, 32, RowDecodeType_Rgb32, 4},
    {psd::ColorMode::Grayscale, 8, RowDecodeType_Grayscale, 1},
    {psd::ColorMode::Grayscale, 16, RowDecodeType_Grayscale, 2},
    {psd::ColorMode::Grayscale, 32, RowDecodeType_Grayscale32, 4},
    // Duotone documents keep their samples as grayscale.
    {psd::ColorMode::Duotone, 8, RowDecodeType_Grayscale, 1},
    {psd::ColorMode::Duotone, 16, RowDecodeType_Grayscale, 2},
    {psd::ColorMode::Duotone, 32, RowDecodeType_Grayscale32, 4},
    {psd::ColorMode::Cmyk, 8, RowDecodeType_Cmyk, 1},
    {psd::ColorMode::Cmyk, 16, RowDecodeType_Cmyk, 2},
    {psd::ColorMode::Lab, 8, RowDecodeType_Lab, 1},
    {psd::ColorMode::Lab, 16, RowDecodeType_Lab, 2},
    {psd::ColorMode::Bitmap, 1, RowDecodeType_Bitmap, 1},
    {psd::ColorMode::Indexed, 8, RowDecodeType_Indexed, 1},
};

// Each value of RowDecodeType has its facts once; each colour mode's byte depth is one its type takes.
constexpr bool DecodeTypesAreWhole() {
    for (int32_t type = 0; type < static_cast<int32_t>(std::size(kDecodeTypes)); ++type) {
        int found = 0;
        for (const DecodeTypeFacts& facts : kDecodeTypes) found += facts.type == type ? 1 : 0;
        if (found != 1) return false;
    }
    // By value, not through FindDecodeTypeFacts: GCC's UBSan makes a pointer test non-constant.
    for (const ColorModeDecode& decode : kColorModeDecodes) {
        bool taken = false;
        for (const DecodeTypeFacts& facts : kDecodeTypes)
            taken = taken || (facts.type == decode.type &&
                              (facts.byteDepths[0] == decode.byteDepth || facts.byteDepths[1] == decode.byteDepth));
        if (!taken) return false;
    }
    return true;
}
static_assert(DecodeTypesAreWhole(), "every decode type once, every colour mode at a byte depth its type takes");

}  // namespace liro::layers
