// The alpha-mask fast rows' arithmetic over every operand: the mask products and their divisions
// for every alpha and mask value, and the float samples' bytes for every 32-bit pattern, each
// through the row kernels themselves (vector body and scalar tail) against the plain formula.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "pixels/PowerTables.h"
#include "mask/AlphaMaskRowKernels.h"

namespace liro::mask {
namespace {

constexpr Color32 kColour{11, 22, 33, 0};

std::vector<Color32> Pixels(size_t count) { return std::vector<Color32>(count, kColour); }

// One row per mask value m: pixel j has alpha j and mask m, so the 256 rows hold every pair. The
// rows are 256 + 7 pixels long so that the last seven take the scalar tail.
TEST(AlphaMaskKernels, OneMaskGivesAlphaTimesMaskOver255ForEveryPair) {
    constexpr int kRow = 256 + 7;
    std::vector<uint8_t> alpha(kRow), mask(kRow);
    for (int j = 0; j < kRow; ++j) alpha[j] = static_cast<uint8_t>(j);
    for (const bool slot2 : {false, true})
        for (int m = 0; m < 256; ++m) {
            std::vector<Color32> pixels = Pixels(kRow);
            mask.assign(kRow, static_cast<uint8_t>(m));
            WriteRowAlpha(pixels.data(), kRow, alpha.data(), 1, slot2 ? mask.data() : nullptr,
                          slot2 ? nullptr : mask.data());
            for (int j = 0; j < kRow; ++j) {
                ASSERT_EQ(pixels[j].a, alpha[j] * m / 255) << "alpha " << int{alpha[j]} << " mask " << m;
                ASSERT_TRUE(pixels[j].r == kColour.r && pixels[j].g == kColour.g && pixels[j].b == kColour.b);
            }
        }
}

// One division of the triple product, for all 256^3 triples: a row per (m2, m1) pair.
TEST(AlphaMaskKernels, TwoMasksGiveOneDivisionOfTheTripleProductForEveryTriple) {
    constexpr int kRow = 256 + 7;
    std::vector<uint8_t> alpha(kRow), mask2(kRow), mask1(kRow);
    for (int j = 0; j < kRow; ++j) alpha[j] = static_cast<uint8_t>(j);
    std::vector<Color32> pixels = Pixels(kRow);
    for (int m2 = 0; m2 < 256; ++m2)
        for (int m1 = 0; m1 < 256; ++m1) {
            mask2.assign(kRow, static_cast<uint8_t>(m2));
            mask1.assign(kRow, static_cast<uint8_t>(m1));
            WriteRowAlpha(pixels.data(), kRow, alpha.data(), 1, mask2.data(), mask1.data());
            for (int j = 0; j < kRow; ++j)
                ASSERT_EQ(pixels[j].a, alpha[j] * m2 * m1 / 65025)
                    << "alpha " << int{alpha[j]} << " masks " << m2 << ", " << m1;
        }
}

// Every 16-bit sample gives its byte at offset 1, plain and inverted.
TEST(AlphaMaskKernels, SixteenBitMaskSamplesGiveTheirSecondByte) {
    constexpr int kCount = 65536 + 7;
    std::vector<uint8_t> samples(2 * kCount);
    for (int k = 0; k < kCount; ++k) {
        samples[2 * k] = static_cast<uint8_t>(k);
        samples[2 * k + 1] = static_cast<uint8_t>(k >> 8);
    }
    std::vector<uint8_t> values(kCount);
    for (const bool invert : {false, true}) {
        MaskValuesFromSamples(values.data(), samples.data() + 1, kCount, 2, invert);
        for (int k = 0; k < kCount; ++k) ASSERT_EQ(values[k], static_cast<uint8_t>((k >> 8) ^ (invert ? 0xFF : 0))) << k;
    }
}

// The vector form of RGBByteFromHDRFloat against the scalar table lookup (which the power tests
// prove against SLEEF) for all 2^32 bit patterns: every float, NaNs and infinities included, as
// mask values (inverted for odd chunks) and, for the floats up to 2.0, as transparency.
TEST(AlphaMaskKernels, FloatSamplesGiveTheScalarConversionsByteForEveryBitPattern) {
    constexpr uint32_t kChunk = (1u << 20) + 7;  // not a multiple of 8: every chunk ends in the tail
    constexpr uint64_t kTotal = uint64_t{1} << 32;
    const unsigned threads = 4;
    std::vector<uint64_t> mismatches(threads, 0), firstBits(threads, 0);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            std::vector<float> samples(kChunk);
            std::vector<uint8_t> values(kChunk);
            std::vector<Color32> pixels(kChunk);
            uint64_t chunkIndex = 0;
            for (uint64_t begin = uint64_t{t} * kChunk; begin < kTotal; begin += uint64_t{threads} * kChunk, ++chunkIndex) {
                const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(kChunk, kTotal - begin));
                for (uint32_t k = 0; k < count; ++k) samples[k] = std::bit_cast<float>(static_cast<uint32_t>(begin + k));
                const bool invert = (chunkIndex & 1) != 0;
                const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
                MaskValuesFromSamples(values.data(), bytes, static_cast<int32_t>(count), 4, invert);
                const bool asTransparency = begin < 0x40000000u;
                if (asTransparency) WriteRowAlpha(pixels.data(), static_cast<int32_t>(count), bytes, 4, nullptr, nullptr);
                for (uint32_t k = 0; k < count; ++k) {
                    const uint8_t expected = HdrByteFromTable(samples[k]);
                    const bool wrong = values[k] != static_cast<uint8_t>(expected ^ (invert ? 0xFF : 0)) ||
                                       (asTransparency && pixels[k].a != expected);
                    if (wrong && mismatches[t]++ == 0) firstBits[t] = begin + k;
                }
            }
        });
    for (std::thread& worker : workers) worker.join();
    for (unsigned t = 0; t < threads; ++t)
        EXPECT_EQ(mismatches[t], 0u) << "first at bits 0x" << std::hex << firstBits[t];
}

}  // namespace
}  // namespace liro::mask
