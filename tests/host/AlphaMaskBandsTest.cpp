// The alpha-mask job on bands of a layer's rows: band records cut by LiroAlphaMaskBand at random
// rows, run in any order or all at once, write the same pixels as one run over the whole layer,
// byte for byte, over random layers (depths 1, 2, 4, with and without transparency, no mask, one
// or two masks anywhere around the layer, inverted or not). Then the same through the reference
// host's banded decode against the engine's order, at several worker counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "host/LayerDecoder.h"
#include "TestLibrary.h"

namespace liro::test {
namespace {

// A random layer placed in a random destination, with its planes, transparency and masks.
struct RandomLayer {
    int32_t dstWidth = 0, dstHeight = 0;
    host::LayerSource source;
    std::vector<uint8_t> colour[3], transparency, masks[2];
    std::vector<Color32> decoded;  // the destination as the decoder would leave it

    std::string Describe() const {
        const Rectangle& r = source.rect;
        std::string text = "layer " + std::to_string(r.X) + "," + std::to_string(r.Y) + " " + std::to_string(r.Width) +
                           "x" + std::to_string(r.Height) + " depth " + std::to_string(source.byteDepth) +
                           (source.transparency ? " transparency" : "");
        for (int s = 0; s < 2; ++s)
            if (const auto& m = source.masks[s])
                text += ", mask " + std::to_string(s + 1) + " at " + std::to_string(m->rect.X) + "," +
                        std::to_string(m->rect.Y) + " " + std::to_string(m->rect.Width) + "x" +
                        std::to_string(m->rect.Height) + (m->invert ? " inverted" : "");
        return text;
    }
};

std::vector<uint8_t> RandomSamples(std::mt19937& random, int64_t count, int32_t depth) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count * depth));
    if (depth == 4) {
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int64_t i = 0; i < count; ++i) {
            const float value = unit(random);
            std::memcpy(bytes.data() + i * 4, &value, 4);
        }
    } else {
        for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    }
    return bytes;
}

RandomLayer MakeRandomLayer(std::mt19937& random) {
    const auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    RandomLayer layer;
    Rectangle& rect = layer.source.rect;
    rect = Rectangle{between(-3, 4), between(0, 5), between(1, 23), between(1, 41)};
    if (rect.X < 0) rect.Y = std::max(rect.Y, 1);  // columns left of the destination land on the row above
    layer.dstWidth = std::max(std::max(rect.X, 0) + rect.Width, -rect.X) + between(0, 3);
    layer.dstHeight = rect.Y + rect.Height + between(0, 2);
    const int32_t depths[] = {1, 2, 4};
    layer.source.byteDepth = depths[between(0, 2)];
    layer.source.decodeType = RowDecodeType_Rgb;
    const int64_t pixels = int64_t{rect.Width} * rect.Height;
    for (int c = 0; c < 3; ++c) {
        layer.colour[c] = RandomSamples(random, pixels, layer.source.byteDepth);
        layer.source.colorChannels[c] = layer.colour[c];
    }
    if (between(0, 3) != 0) {
        layer.transparency = RandomSamples(random, pixels, layer.source.byteDepth);
        layer.source.transparency = layer.transparency;
    }
    const int maskCount = between(0, 2);
    for (int s = 0; s < maskCount; ++s) {
        const int slot = maskCount == 1 ? between(0, 1) : s;
        const Rectangle maskRect{rect.X + between(-5, rect.Width), rect.Y + between(-5, rect.Height), between(0, 30),
                                 between(0, 45)};
        layer.masks[slot] = RandomSamples(random, int64_t{maskRect.Width} * maskRect.Height, layer.source.byteDepth);
        layer.source.masks[slot] = host::LayerMask{maskRect, layer.masks[slot], static_cast<uint8_t>(random()),
                                                   between(0, 1) == 1};
    }
    layer.decoded.resize(static_cast<size_t>(layer.dstWidth) * layer.dstHeight);
    for (Color32& p : layer.decoded)
        p = Color32{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                    static_cast<uint8_t>(random())};
    return layer;
}

// The whole layer's alpha-mask record over `pixels`, its masks placed and flagged by liro.h's
// helpers, with views owned by `views`.
LiroAlphaMaskJob WholeRecord(const RandomLayer& layer, std::vector<Color32>& pixels, ViewFactory& views,
                             std::deque<std::vector<uint8_t>>& storage) {
    const host::LayerSource& source = layer.source;
    const auto bytes = [&](std::vector<uint8_t> data) { return views.View(storage.emplace_back(std::move(data))); };
    LiroAlphaMaskJob job{};
    job.Rect = source.rect;
    job.DstWidth = layer.dstWidth;
    job.ByteDepth = source.byteDepth;
    job.DstPixels = views.View(pixels);
    job.AlphaChannel = source.transparency ? bytes(layer.transparency) : views.Empty();
    job.HasAlphaChannel = source.transparency ? 1 : 0;
    job.Mask1Channel = job.Mask1AlphaBuffer = job.Mask1AlphaBufferEmpty = views.Empty();
    job.Mask2Channel = job.Mask2AlphaBuffer = job.Mask2AlphaBufferEmpty = views.Empty();
    for (int slot = 1; slot <= 2; ++slot) {
        const auto& mask = source.masks[slot - 1];
        if (!mask) continue;
        const LiroMaskPlacement placement = LiroPlaceMask(source.rect, mask->rect);
        std::vector<uint8_t> flags(static_cast<size_t>(LiroMaskEmptyFlagsLength(source.rect)));
        LiroFillMaskEmptyFlags(flags.data(), static_cast<int64_t>(flags.size()), source.rect, placement);
        const NativeArrayByte channel = bytes(layer.masks[slot - 1]);
        const NativeArrayByte values = bytes(std::vector<uint8_t>(LiroMaskAlphaBufferLength(source.rect), 0xCD));
        const NativeArrayByte empty = bytes(std::move(flags));
        (slot == 1 ? job.HasMask1 : job.HasMask2) = 1;
        (slot == 1 ? job.Mask1InvertOnBlend : job.Mask2InvertOnBlend) = mask->invert ? 1 : 0;
        (slot == 1 ? job.Mask1Rect : job.Mask2Rect) = placement.MaskRect;
        (slot == 1 ? job.Mask1ContextRect : job.Mask2ContextRect) = placement.ContextRect;
        (slot == 1 ? job.Mask1Channel : job.Mask2Channel) = channel;
        (slot == 1 ? job.Mask1AlphaBuffer : job.Mask2AlphaBuffer) = values;
        (slot == 1 ? job.Mask1AlphaBufferEmpty : job.Mask2AlphaBufferEmpty) = empty;
        (slot == 1 ? job.Mask1BackgroundColor : job.Mask2BackgroundColor) = mask->backgroundColor;
    }
    return job;
}

// Random cut rows: bands [0, c1), [c1, c2), ... [cn, Height).
std::vector<int32_t> RandomCuts(std::mt19937& random, int32_t height) {
    std::vector<int32_t> cuts{0};
    for (int32_t row = 1; row < height; ++row)
        if (random() % 3 == 0) cuts.push_back(row);
    cuts.push_back(height);
    return cuts;
}

void ExpectSamePixels(const std::vector<Color32>& actual, const std::vector<Color32>& expected, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        const Color32 a = actual[i], e = expected[i];
        ASSERT_TRUE(a.r == e.r && a.g == e.g && a.b == e.b && a.a == e.a)
            << what << ": element " << i << " is " << int(a.r) << "," << int(a.g) << "," << int(a.b) << "," << int(a.a)
            << ", the whole run gives " << int(e.r) << "," << int(e.g) << "," << int(e.b) << "," << int(e.a);
    }
}

TEST(AlphaMaskBands, BandsInAnyOrderOrAllAtOnceWriteTheWholeRunsPixels) {
    std::mt19937 random(20261221);
    host::JobSystem jobs(4);
    const LiroJobEntryFn entry = TestLibrary().AlphaMaskEntry();
    for (int trial = 0; trial < 400; ++trial) {
        const RandomLayer layer = MakeRandomLayer(random);
        SCOPED_TRACE(layer.Describe());
        ViewFactory views;
        std::deque<std::vector<uint8_t>> storage;

        std::vector<Color32> whole = layer.decoded;
        LiroAlphaMaskJob wholeJob = WholeRecord(layer, whole, views, storage);
        entry(&wholeJob, nullptr, nullptr, nullptr, 0);

        std::vector<Color32> banded = layer.decoded;
        const LiroAlphaMaskJob job = WholeRecord(layer, banded, views, storage);
        const std::vector<int32_t> cuts = RandomCuts(random, job.Rect.Height);
        const size_t bandCount = cuts.size() - 1;
        // Every band its own rows of mask values, filled with junk the job must overwrite.
        std::vector<LiroAlphaMaskJob> bands;
        for (size_t b = 0; b < bandCount; ++b) {
            const auto values = [&] { return views.View(storage.emplace_back(LiroMaskAlphaBufferLength(job.Rect), 0x5A)); };
            const NativeArrayByte slot1 = values(), slot2 = values();
            bands.push_back(LiroAlphaMaskBand(&job, cuts[b], cuts[b + 1] - cuts[b], slot1, slot2));
        }
        std::vector<size_t> order(bandCount);
        for (size_t b = 0; b < bandCount; ++b) order[b] = b;
        std::shuffle(order.begin(), order.end(), random);
        if (trial % 2 == 0) {
            for (size_t b : order) entry(&bands[b], nullptr, nullptr, nullptr, 0);
        } else {
            jobs.ParallelFor(static_cast<int32_t>(bandCount), 1, [&](int32_t begin, int32_t end, int) {
                for (int32_t b = begin; b < end; ++b) entry(&bands[order[b]], nullptr, nullptr, nullptr, 0);
            });
        }
        ExpectSamePixels(banded, whole, std::to_string(bandCount) + " bands");
    }
}

// The layers here are small: most are one band and run on the calling thread alone.
TEST(AlphaMaskBands, TheHostsBandedDecodeEqualsTheEnginesOrderOnAnyWorkerCount) {
    std::mt19937 random(1221);
    host::JobSystem one(1), three(3), fifteen(15);
    for (int trial = 0; trial < 120; ++trial) {
        const RandomLayer layer = MakeRandomLayer(random);
        SCOPED_TRACE(layer.Describe());
        std::vector<Color32> expected = layer.decoded;
        host::LayerDecoder(TestLibrary(), one).Decode(layer.source, expected, layer.dstWidth, {.banded = false});
        for (host::JobSystem* jobs : {&one, &three, &fifteen}) {
            const int32_t bandRows = std::uniform_int_distribution<int32_t>(0, 9)(random);
            std::vector<Color32> pixels = layer.decoded;
            host::LayerDecoder(TestLibrary(), *jobs).Decode(layer.source, pixels, layer.dstWidth, {.bandRows = bandRows});
            ExpectSamePixels(pixels, expected,
                             std::to_string(jobs->WorkerCount()) + " workers, bands of " + std::to_string(bandRows));
        }
    }
}

}  // namespace
}  // namespace liro::test
