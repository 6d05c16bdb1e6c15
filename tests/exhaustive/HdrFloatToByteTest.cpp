// RGBByteFromHDRFloat against its formula, trunc(Sleef_pow_u10((double)x, 0.4547069271758437) *
// 255.0), for every float from 0.0 to 1.0: the library's tables were computed at build time and
// must agree with SLEEF's scalar pow for every one of the 1.07e9 samples.
//
// The scalar pow costs about 110 ns, too slow for a billion calls, so the reference is evaluated
// with SLEEF's AVX2 pow, which differs from the scalar one only in the last bit now and then.
// Both are within 1 ulp of the exact power, hence within 2 ulps of each other. So when every
// double within kUlpMargin ulps of the vector result gives the same truncated byte (it suffices to
// check the two ends: multiplying by 255.0 and truncating are both monotone), the scalar result
// gives that byte too. Otherwise the sample lies near a byte boundary and the scalar function
// decides. The margin of 4 ulps leaves room on both sides.
#include <immintrin.h>
#include <sleef.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "pixels/ImageDecoderLiro.h"

// sleef.h declares its AVX2 functions only when the whole file is compiled for AVX; this file
// uses AVX2 in CheckSlice alone (Clang's build compiles it all for AVX2).
#if !defined(__AVX__)
extern "C" __m256d Sleef_powd4_u10avx2(__m256d x, __m256d y);
#endif

namespace {

constexpr double kExponent = 0.4547069271758437;
constexpr uint64_t kUlpMargin = 4;

int ScalarReference(float x) {
    return static_cast<int32_t>(Sleef_pow_u10(static_cast<double>(x), kExponent) * 255.0) & 0xFF;
}

struct Mismatch {
    uint32_t bits = 0;
    int expected = 0;
    int actual = 0;
};

struct SliceResult {
    uint64_t mismatches = 0;
    Mismatch first;
    uint64_t scalarFallbacks = 0;
};

__attribute__((target("avx2"))) void CheckSlice(uint32_t beginBits, uint32_t endBits, SliceResult& result) {
    const __m256d exponent = _mm256_set1_pd(kExponent);
    alignas(32) double powers[4];
    for (uint32_t bits = beginBits; bits < endBits; bits += 4) {
        const uint32_t count = std::min<uint32_t>(4, endBits - bits);
        float samples[4];
        for (uint32_t lane = 0; lane < 4; ++lane) samples[lane] = std::bit_cast<float>(bits + std::min(lane, count - 1));
        const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(samples));
        _mm256_store_pd(powers, Sleef_powd4_u10avx2(x, exponent));
        for (uint32_t lane = 0; lane < count; ++lane) {
            const double power = powers[lane];
            int expected;
            const uint64_t powerBits = std::bit_cast<uint64_t>(power);
            // Positive, normal and not near the top of the doubles: the neighbours are ordered.
            if (power > 1e-300 && power < 2.0) {
                const int below = static_cast<int32_t>(std::bit_cast<double>(powerBits - kUlpMargin) * 255.0);
                const int above = static_cast<int32_t>(std::bit_cast<double>(powerBits + kUlpMargin) * 255.0);
                if (below == above) {
                    expected = below & 0xFF;
                } else {
                    expected = ScalarReference(samples[lane]);
                    ++result.scalarFallbacks;
                }
            } else {
                expected = ScalarReference(samples[lane]);
                ++result.scalarFallbacks;
            }
            const int actual = ImageDecoderLiro::RGBByteFromHDRFloat(samples[lane]);
            if (actual != expected) {
                if (result.mismatches == 0) result.first = Mismatch{bits + lane, expected, actual};
                ++result.mismatches;
            }
        }
    }
}

TEST(HdrFloatToByteExhaustive, EveryFloatFromZeroToOneMatchesTheScalarPower) {
    const uint32_t endBits = std::bit_cast<uint32_t>(1.0f) + 1;  // 1.0 included
    const unsigned threadCount = std::max(2u, std::thread::hardware_concurrency());
    std::vector<SliceResult> results(threadCount);
    std::vector<std::thread> threads;
    // Slices of a multiple of 4 samples; the last one ends at 1.0.
    const uint32_t slice = (endBits / threadCount + 3) & ~3u;
    for (unsigned t = 0; t < threadCount; ++t) {
        const uint32_t begin = std::min<uint64_t>(uint64_t{slice} * t, endBits);
        const uint32_t end = t + 1 == threadCount ? endBits : std::min<uint64_t>(uint64_t{slice} * (t + 1), endBits);
        threads.emplace_back(CheckSlice, begin, end, std::ref(results[t]));
    }
    for (std::thread& thread : threads) thread.join();

    uint64_t mismatches = 0, fallbacks = 0;
    for (const SliceResult& result : results) {
        if (result.mismatches != 0 && mismatches == 0)
            ADD_FAILURE() << "first mismatch at float " << std::bit_cast<float>(result.first.bits) << " (bits 0x"
                          << std::hex << result.first.bits << std::dec << "): expected " << result.first.expected
                          << ", got " << result.first.actual;
        mismatches += result.mismatches;
        fallbacks += result.scalarFallbacks;
    }
    EXPECT_EQ(mismatches, 0u);
    // The fallback is for samples near a byte boundary only; if it were taken everywhere the
    // margin argument would have been lost somewhere.
    EXPECT_LT(fallbacks, uint64_t{endBits} / 100);
}

}  // namespace
