// Decodes a 2 x 1 grayscale layer through the installed library and the installed reference host;
// prints the pixels, exits 0 when they are the expected ones.
#include <liro/host/JobSystem.h>
#include <liro/host/LayerDecoder.h>
#include <liro/host/Library.h>
#include <liro/liro.h>

#include <cstdio>
#include <vector>

int main() {
    static_assert(LIRO_VERSION_MAJOR >= 1);
    liro::host::Library library(LIRO_LIBRARY_FILE);
    library.Bind();
    liro::host::JobSystem jobs(2);
    const liro::host::LayerDecoder decoder(library, jobs);

    const std::vector<uint8_t> gray = {40, 200};
    liro::host::LayerSource layer;
    layer.rect = liro::Rectangle{0, 0, 2, 1};
    layer.decodeType = liro::RowDecodeType_Grayscale;
    layer.byteDepth = 1;
    layer.colorChannels[0] = gray;
    std::vector<liro::Color32> pixels(2);
    decoder.Decode(layer, pixels, 2);

    for (const liro::Color32& pixel : pixels) std::printf("%u %u %u %u\n", pixel.r, pixel.g, pixel.b, pixel.a);
    return pixels[0].r == 40 && pixels[0].b == 40 && pixels[1].g == 200 && pixels[1].a == 255 ? 0 : 1;
}
