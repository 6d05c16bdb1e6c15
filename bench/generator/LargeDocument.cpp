// liro-large-psd: writes a large layered document for the end-to-end export benchmark
// (bench/export-vs-peers.sh), through the tests' PSD writer.
//
//   liro-large-psd OUT.psd SIZE DEPTH [LAYERS]
//
// An RGB document of SIZE x SIZE pixels at DEPTH bits (8, 16 or 32), every channel RLE-compressed
// as editors write them (16 and 32 bits in an Lr16/Lr32 block), with LAYERS canvas-sized layers (10
// by default): a background without transparency, then layers with a transparency channel (a soft
// disc), photograph-like (smooth light, correlated grain, hard edges) and flat-colour shapes in
// turn; layer 1 also has a layer mask over the middle. The composite is the background's pixels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "PsdWriter.h"

namespace {

using liro::psd::Compression;
using liro::test::EncodePlanes;
using liro::test::PsdChannelPlan;
using liro::test::PsdDocumentPlan;
using liro::test::PsdLayerPlan;

// 8-bit samples of one channel of a generated picture.
std::vector<uint8_t> PhotoChannel(int size, int channel, uint32_t seed) {
    std::vector<uint8_t> samples(static_cast<size_t>(size) * size);
    std::vector<double> across(size), down(size);
    for (int i = 0; i < size; ++i) {
        const double f = i / static_cast<double>(size);
        across[i] = 50 * std::sin(4 * f + channel + seed);
        down[i] = 40 * std::cos(3 * f * f - 1.5 * channel);
    }
    std::vector<int> grainAbove(size, 0);
    uint32_t noise = seed * 2654435761u + 1;
    for (int y = 0; y < size; ++y) {
        int grainLeft = 0;
        for (int x = 0; x < size; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int grain = (grainLeft + grainAbove[x] + 2 * (static_cast<int>(noise >> 28) - 8)) / 3;
            grainLeft = grainAbove[x] = grain;
            const bool shadow = ((x * 7 + y * 3) / size) & 1;
            samples[static_cast<size_t>(y) * size + x] =
                static_cast<uint8_t>(std::clamp((shadow ? 70.0 : 150.0) + across[x] + down[y] + grain, 0.0, 255.0));
        }
    }
    return samples;
}

std::vector<uint8_t> FlatChannel(int size, int channel, uint32_t seed) {
    std::vector<uint8_t> samples(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int cell = (x * 5 / size) ^ (y * 3 / size) ^ static_cast<int>(seed);
            samples[static_cast<size_t>(y) * size + x] = static_cast<uint8_t>(cell * (37 + 50 * channel));
        }
    return samples;
}

// A disc, opaque inside, with an edge a sixteenth of the size wide; transparent outside.
std::vector<uint8_t> DiscChannel(int size, double radius) {
    std::vector<uint8_t> samples(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double r = std::hypot(x - size / 2.0, y - size / 2.0) / (size * radius);
            samples[static_cast<size_t>(y) * size + x] =
                static_cast<uint8_t>(std::lround(255 * std::clamp((1 - r) * 16 * radius, 0.0, 1.0)));
        }
    return samples;
}

// The 8-bit samples at the document's depth, big-endian as the file stores them.
std::vector<uint8_t> AtDepth(const std::vector<uint8_t>& samples, int depth) {
    if (depth == 8) return samples;
    std::vector<uint8_t> out(samples.size() * (depth / 8));
    for (size_t i = 0; i < samples.size(); ++i) {
        if (depth == 16) {
            const uint16_t value = static_cast<uint16_t>(samples[i] * 257);
            out[2 * i] = static_cast<uint8_t>(value >> 8);
            out[2 * i + 1] = static_cast<uint8_t>(value);
        } else {
            const float value = static_cast<float>(samples[i] / 255.0);
            uint32_t bits;
            std::memcpy(&bits, &value, 4);
            for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<uint8_t>(bits >> (24 - 8 * b));
        }
    }
    return out;
}

// The channel's RLE data as written after its compression field; the samples are dropped.
PsdChannelPlan RleChannel(int16_t id, const std::vector<uint8_t>& samples, int width, int height, int depth) {
    const std::vector<uint8_t> plane = AtDepth(samples, depth);
    return PsdChannelPlan{id, {}, Compression::Rle,
                          EncodePlanes({plane}, Compression::Rle, height, static_cast<uint64_t>(width) * depth / 8,
                                       static_cast<uint16_t>(depth), 1)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: liro-large-psd OUT.psd SIZE DEPTH [LAYERS]\n";
        return 2;
    }
    const std::string out = argv[1];
    const int size = std::stoi(argv[2]), depth = std::stoi(argv[3]);
    const int layerCount = argc > 4 ? std::stoi(argv[4]) : 10;
    if (size < 16 || (depth != 8 && depth != 16 && depth != 32) || layerCount < 2) {
        std::cerr << "liro-large-psd: SIZE at least 16, DEPTH 8, 16 or 32, LAYERS at least 2\n";
        return 2;
    }

    PsdDocumentPlan plan;
    plan.width = plan.height = static_cast<uint32_t>(size);
    plan.depth = static_cast<uint16_t>(depth);
    plan.channelCount = 3;
    plan.layersInDepthBlock = depth != 8;
    std::vector<std::vector<uint8_t>> composite;
    for (int i = 0; i < layerCount; ++i) {
        PsdLayerPlan layer;
        layer.bounds = {0, 0, size, size};
        layer.name = i == 0 ? "Background" : "Layer " + std::to_string(i);
        const bool photo = i % 2 == 0;
        if (i > 0) layer.channels.push_back(RleChannel(-1, DiscChannel(size, 0.3 + 0.02 * i), size, size, depth));
        for (int16_t c = 0; c < 3; ++c) {
            const std::vector<uint8_t> samples = photo ? PhotoChannel(size, c, i) : FlatChannel(size, c, i);
            layer.channels.push_back(RleChannel(c, samples, size, size, depth));
            if (i == 0) composite.push_back(AtDepth(samples, depth));
        }
        if (i == 1) {  // a layer mask over the middle half, transparent around it
            const int quarter = size / 4;
            layer.mask = liro::test::PsdMaskPlan{{quarter, quarter, size - quarter, size - quarter}, 0, 0, {}, {}};
            std::vector<uint8_t> mask(static_cast<size_t>(size - 2 * quarter) * (size - 2 * quarter));
            for (size_t k = 0; k < mask.size(); ++k) mask[k] = static_cast<uint8_t>(128 + (k / (size - 2 * quarter)) % 128);
            layer.channels.push_back(RleChannel(-2, mask, size - 2 * quarter, size - 2 * quarter, depth));
        }
        plan.layers.push_back(std::move(layer));
        std::cerr << "\rlayer " << i + 1 << " of " << layerCount << std::flush;
    }
    plan.compositeCompression = Compression::Rle;
    plan.compositeEncoded = EncodePlanes(composite, Compression::Rle, static_cast<uint64_t>(size),
                                         static_cast<uint64_t>(size) * depth / 8, static_cast<uint16_t>(depth), 1);
    composite.clear();
    const std::vector<uint8_t> bytes = liro::test::WritePsd(plan);
    plan = {};
    std::ofstream file(out, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file.flush()) {
        std::cerr << "\nliro-large-psd: cannot write " << out << "\n";
        return 1;
    }
    std::cerr << "\r" << out << ": " << size << " x " << size << ", " << depth << " bits, " << layerCount << " layers, "
              << bytes.size() << " bytes\n";
    return 0;
}
