// The demo: decodes a built-in 256 x 256 layer of every kind the library knows through
// libliro.so on the reference host's workers (the decoder job over the rows, then the alpha-mask
// job), and writes each as a PNG. The last layer also carries a transparency channel and a mask.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli/OutputFile.h"
#include "host/LayerDecoder.h"
#include "host/LiroError.h"
#include "layers/DecodeTypes.h"

namespace {

constexpr int kSide = 256;

// The layer's planes, filled per pixel by a function of (channel, x, y) giving a value in [0, 1].
// How many planes and of what kind come from the decode type's facts (layers/DecodeTypes.h).
struct DemoLayer {
    const char* name;
    liro::RowDecodeType decodeType;
    int32_t byteDepth;
    std::function<double(int channel, int x, int y)> value;

    const liro::layers::DecodeTypeFacts& Facts() const { return *liro::layers::FindDecodeTypeFacts(decodeType); }
};

double Gradient(int channel, int x, int y) {
    const double u = x / (kSide - 1.0), v = y / (kSide - 1.0);
    switch (channel) {
        case 0: return u;
        case 1: return v;
        case 2: return (u + v) / 2;
        default: return 1.0 - u * v;
    }
}

// One sample of `byteDepth` bytes: 8-bit and 16-bit samples keep their value in the byte the
// decoder reads (offset 1 of a 16-bit sample), 32-bit samples are floats.
void AppendSample(std::vector<uint8_t>& plane, int byteDepth, double value) {
    const auto byte = static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
    if (byteDepth == 4) {
        const float sample = static_cast<float>(value);
        uint8_t bytes[4];
        std::memcpy(bytes, &sample, 4);
        plane.insert(plane.end(), bytes, bytes + 4);
        return;
    }
    if (byteDepth == 2) plane.push_back(0x5A);
    plane.push_back(byte);
}

std::vector<uint8_t> Plane(const DemoLayer& layer, int channel) {
    std::vector<uint8_t> plane;
    if (layer.Facts().bitPlanes) {
        // One bit per pixel, rows back to back, the most significant bit first; a set bit is black.
        plane.assign((kSide * kSide + 7) / 8, 0);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if (((x / 32) + (y / 32)) % 2 == 0) {
                    const int bit = y * kSide + x;
                    plane[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
                }
        return plane;
    }
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) AppendSample(plane, layer.byteDepth, layer.value(channel, x, y));
    return plane;
}

// A palette of 256 colours: red rising, green falling, blue a triangle.
std::vector<uint8_t> Palette() {
    std::vector<uint8_t> palette(768);
    for (int n = 0; n < 256; ++n) {
        palette[n] = static_cast<uint8_t>(n);
        palette[256 + n] = static_cast<uint8_t>(255 - n);
        palette[512 + n] = static_cast<uint8_t>(n < 128 ? 2 * n : 511 - 2 * n);
    }
    return palette;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string outDir = argc > 1 ? argv[1] : ".";
    const DemoLayer layers[] = {
        {"rgb-8bit", liro::RowDecodeType_Rgb, 1, Gradient},
        {"rgb-16bit", liro::RowDecodeType_Rgb, 2, Gradient},
        {"rgb-32bit", liro::RowDecodeType_Rgb32, 4, Gradient},
        {"grayscale-8bit", liro::RowDecodeType_Grayscale, 1, Gradient},
        {"grayscale-32bit", liro::RowDecodeType_Grayscale32, 4, Gradient},
        {"bitmap", liro::RowDecodeType_Bitmap, 1, Gradient},
        {"indexed", liro::RowDecodeType_Indexed, 1, Gradient},
        // CMYK planes hold 255 for no ink.
        {"cmyk-8bit", liro::RowDecodeType_Cmyk, 1, [](int c, int x, int y) { return 1.0 - 0.8 * Gradient(c, x, y); }},
        // L across, a down, b fixed: 128 is the neutral a and b.
        {"lab-8bit", liro::RowDecodeType_Lab, 1,
         [](int c, int x, int y) { return c == 0 ? 0.3 + 0.7 * x / (kSide - 1.0) : c == 1 ? y / (kSide - 1.0) : 0.7; }},
        {"rgb-masked", liro::RowDecodeType_Rgb, 1, Gradient},
    };
    try {
        liro::host::Library library(liro::host::Library::DefaultPath());
        library.Bind();
        const int workers = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
        liro::host::JobSystem jobs(workers);
        liro::host::LayerDecoder decoder(library, jobs);
        const std::vector<uint8_t> palette = Palette();
        for (const DemoLayer& demo : layers) {
            std::vector<uint8_t> planes[4];
            liro::host::LayerSource layer;
            layer.rect = liro::Rectangle{0, 0, kSide, kSide};
            layer.byteDepth = demo.byteDepth;
            layer.decodeType = demo.decodeType;
            for (int c = 0; c < demo.Facts().colorPlanes; ++c) layer.colorChannels[c] = planes[c] = Plane(demo, c);
            layer.colorModeData = palette;
            std::vector<uint8_t> transparency, maskSamples;
            if (std::strcmp(demo.name, "rgb-masked") == 0) {
                // A soft disc of transparency, and an inverted mask over the middle that cuts a
                // square hole with a soft edge.
                for (int y = 0; y < kSide; ++y)
                    for (int x = 0; x < kSide; ++x) {
                        const double r = std::hypot(x - kSide / 2.0, y - kSide / 2.0) / (kSide / 2.0);
                        transparency.push_back(static_cast<uint8_t>(std::lround(255 * std::clamp(1.4 - r, 0.0, 1.0))));
                    }
                for (int y = 0; y < kSide / 2; ++y)
                    for (int x = 0; x < kSide / 2; ++x) {
                        const int edge = std::min({x, y, kSide / 2 - 1 - x, kSide / 2 - 1 - y});
                        maskSamples.push_back(static_cast<uint8_t>(std::min(255, edge * 16)));
                    }
                layer.transparency = transparency;
                layer.masks[0] = liro::host::LayerMask{liro::Rectangle{kSide / 4, kSide / 4, kSide / 2, kSide / 2},
                                                       maskSamples, 0, true};
            }
            std::vector<liro::Color32> pixels(kSide * kSide, liro::Color32{0, 0, 0, 255});
            decoder.Decode(layer, pixels, kSide);
            const std::string path = outDir + "/demo-" + demo.name + ".png";
            liro::cli::WritePng(path, pixels, kSide, kSide);
            std::printf("wrote %s\n", path.c_str());
        }
        std::printf("%zu layers, %dx%d each, decoded on %d workers\n", std::size(layers), kSide, kSide, workers);
    } catch (const liro::host::LiroError& error) {
        std::fprintf(stderr, "liro: %s: %s\n", error.TypeName().c_str(), error.Message().c_str());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "liro: %s\n", error.what());
        return 1;
    }
    return 0;
}
