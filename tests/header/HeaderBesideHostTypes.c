/* The host header in a C translation unit that has its own Rectangle, Color32, NativeArrayByte,
 * AtomicSafetyHandle and RowDecodeType: it compiles, and both sets of names mean what they say. */
#include "HostTypesBeside.h"

#include <liro/liro.h>

int main(void) {
    const Rectangle own = {0.5f, 0.5f, 2.5f, 2.5f};
    const Color32 ownPixel = {0x01020304u};
    const LiroRectangle layer = {1, 2, 3, 4};
    LiroColor32 pixel = {1, 2, 3, 4};
    LiroDecoderJob job = {0};
    job.Rect = layer;
    job.DecodeType = LiroRowDecodeType_Rgb;
    pixel.a = (uint8_t)(ownPixel.Packed & 0xFF);
    return own.Right == 2.5f && RowDecodeType_Rgb == 100 && job.DecodeType == 2 && job.Rect.Height == 4 &&
                   pixel.a == 4 && sizeof(LiroNativeArrayByte) == 48
               ? 0
               : 1;
}
