// The demo: decodes two built-in RGB layers (8-bit and 16-bit samples) through libliro.so on
// several workers of the reference host and writes each as a PNG.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "LayerDecoder.h"
#include "LiroError.h"
#include "PngWriter.h"

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 256;

// A colour wheel-ish gradient: red across, green down, blue along the diagonal.
uint8_t Sample(int channel, int x, int y) {
    switch (channel) {
        case 0: return static_cast<uint8_t>(x);
        case 1: return static_cast<uint8_t>(y);
        default: return static_cast<uint8_t>((x + y) / 2);
    }
}

// Planes of `byteDepth`-byte samples; the decoder reads the byte at offset 1 of 16-bit samples,
// so that is where the value goes and offset 0 holds noise.
std::vector<uint8_t> Plane(int channel, int byteDepth) {
    std::vector<uint8_t> plane;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (byteDepth == 2) plane.push_back(static_cast<uint8_t>(x * 31 + y * 17));
            plane.push_back(Sample(channel, x, y));
        }
    return plane;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string outDir = argc > 1 ? argv[1] : ".";
    try {
        liro::host::Library library(liro::host::Library::DefaultPath());
        library.Bind();
        const int workers = std::max(2u, std::thread::hardware_concurrency());
        liro::host::JobSystem jobs(workers);
        liro::host::LayerDecoder decoder(library, jobs);
        for (int byteDepth : {1, 2}) {
            std::vector<uint8_t> planes[3] = {Plane(0, byteDepth), Plane(1, byteDepth), Plane(2, byteDepth)};
            liro::host::LayerSource layer;
            layer.rect = Rectangle{0, 0, kWidth, kHeight};
            layer.byteDepth = byteDepth;
            layer.decodeType = RowDecodeType_Rgb;
            for (int c = 0; c < 3; ++c) layer.colorChannels[c] = planes[c];
            std::vector<Color32> pixels(kWidth * kHeight, Color32{0, 0, 0, 255});
            decoder.Decode(layer, pixels, kWidth);
            const std::string path = outDir + "/demo-rgb-" + std::to_string(byteDepth * 8) + "bit.png";
            liro::cli::WritePng(path, pixels, kWidth, kHeight);
            std::printf("wrote %s (%dx%d, %d-bit RGB, %d workers)\n", path.c_str(), kWidth, kHeight, byteDepth * 8,
                        workers);
        }
    } catch (const liro::host::LiroError& error) {
        std::fprintf(stderr, "liro: %s: %s\n", error.TypeName().c_str(), error.Message().c_str());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "liro: %s\n", error.what());
        return 1;
    }
    return 0;
}
