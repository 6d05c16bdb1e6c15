// Inverted masks: each value v becomes its complement 255 - v.
#include "Runtime/Export/NativeArray/NativeArray.h"
#include "mask/LiroAlphaMaskJob.h"

namespace PhotoshopFile::Util {

void Invert(NativeArrayByte array, int32_t start, int32_t stop) {
    for (int32_t k = start; k < stop; ++k) liro::set_Item(array, k, static_cast<uint8_t>(~liro::get_Item(array, k)));
}

}  // namespace PhotoshopFile::Util
