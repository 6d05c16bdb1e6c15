// The vector form of the float-to-byte lookup (one gather of a bucket entry per sample) against
// the scalar form RGBByteFromHDRFloat, for all 2^32 float bit patterns: NaNs, infinities, zeros,
// denormals, negatives and everything above 1.0 included. The samples go through the grayscale
// 32-bit fast path of the library's sources in rows of 2^20 floats, with a scalar tail on each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "checked/Reinterpret.h"
#include "host/SafetyCell.h"
#include "decode/FastRows.h"
#include "pixels/ImageDecoderLiro.h"

namespace liro::test {
namespace {

constexpr uint32_t kRowSamples = uint32_t{1} << 20;

struct SliceResult {
    uint64_t mismatches = 0;
    uint32_t firstBits = 0;
    int expected = 0, actual = 0;
    uint64_t declined = 0;
};

void CheckRows(uint32_t firstRow, uint32_t rowStop, SliceResult& result) {
    std::vector<uint8_t> plane(size_t{kRowSamples} * 4);
    std::vector<Color32> pixels(kRowSamples);
    host::SafetyCell planeCell, pixelCell;
    LiroDecoderJob job{};
    job.ColorChannel0 = host::MakeView(plane.data(), static_cast<int32_t>(plane.size()), planeCell);
    job.DstPixels = host::MakeView(pixels.data(), static_cast<int32_t>(pixels.size()), pixelCell);
    for (uint32_t row = firstRow; row < rowStop; ++row) {
        for (uint32_t i = 0; i < kRowSamples; ++i) {
            const uint32_t bits = row * kRowSamples + i;
            std::memcpy(&plane[size_t{i} * 4], &bits, 4);
        }
        // A row one sample short of the plane, so that the last seven go through the scalar tail.
        const int32_t count = static_cast<int32_t>(kRowSamples) - (row % 2 == 0 ? 0 : 1);
        if (!TryFastRowGrayscale32(job, Reinterpret<float>(job.ColorChannel0), 0, count, 0, 0x77)) {
            ++result.declined;
            continue;
        }
        for (int32_t i = 0; i < count; ++i) {
            float sample;
            std::memcpy(&sample, &plane[size_t(i) * 4], 4);
            const int expected = ImageDecoderLiro::RGBByteFromHDRFloat(sample);
            const Color32 p = pixels[i];
            if (p.r != expected || p.g != expected || p.b != expected || p.a != 0x77) {
                if (result.mismatches++ == 0) {
                    result.firstBits = row * kRowSamples + static_cast<uint32_t>(i);
                    result.expected = expected;
                    result.actual = p.r;
                }
            }
        }
    }
}

TEST(HdrRowFastPathExhaustive, EveryFloatBitPatternMatchesTheScalarLookup) {
    constexpr uint32_t rows = uint32_t((uint64_t{1} << 32) / kRowSamples);
    const unsigned threadCount = std::min(4u, std::max(2u, std::thread::hardware_concurrency()));
    std::vector<SliceResult> results(threadCount);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < threadCount; ++t)
        threads.emplace_back(CheckRows, rows * t / threadCount, rows * (t + 1) / threadCount, std::ref(results[t]));
    for (std::thread& thread : threads) thread.join();
    uint64_t mismatches = 0, declined = 0;
    for (const SliceResult& result : results) {
        if (result.mismatches != 0 && mismatches == 0)
            ADD_FAILURE() << "first mismatch at bits 0x" << std::hex << result.firstBits << std::dec << ": expected "
                          << result.expected << ", got " << result.actual;
        mismatches += result.mismatches;
        declined += result.declined;
    }
    EXPECT_EQ(declined, 0u);
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace liro::test
