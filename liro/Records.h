// The shared records under the names the library's design gives them. Hosts see them prefixed
// (<liro/liro.h>: LiroRectangle, LiroColor32, ...; liro::Rectangle in C++) so that the header sits
// beside their own types; the library's sources are written in these names.
#pragma once

#include <liro/liro.h>

using liro::AtomicSafetyHandle;
using liro::Color32;
using liro::NativeArray;
using liro::NativeArrayByte;
using liro::NativeArrayColor32;
using liro::NativeArrayFloat;
using liro::Rectangle;
using liro::RowDecodeType;
using liro::RowDecodeType_Bitmap;
using liro::RowDecodeType_Cmyk;
using liro::RowDecodeType_Grayscale;
using liro::RowDecodeType_Grayscale32;
using liro::RowDecodeType_Indexed;
using liro::RowDecodeType_Lab;
using liro::RowDecodeType_Rgb;
using liro::RowDecodeType_Rgb32;
