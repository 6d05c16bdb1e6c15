// Lab rows against a direct double-precision transcription of the conversion, with SLEEF's scalar
// Sleef_pow_u10 for the sRGB transfer, for all 256^3 byte triples (L8, a8, b8). The library
// computes the same operations in the same order but takes the transfer curve from its build-time
// tables and the single-byte terms from compile-time tables; this shows that nothing was lost.
// The reference needs at most 5e7 scalar powers, a few seconds spread over the threads.
#include <sleef.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "TestLibrary.h"
#include "host/JobSystem.h"
#include "host/SafetyCell.h"

namespace liro::test {
namespace {

double LabT(double f) {
    const double cube = f * f * f;
    return cube > 0.008856 ? cube : (f - 16.0 / 116.0) / 7.787;
}

uint8_t SrgbByte(double v) {
    const double encoded = v > 0.0031308 ? 1.055 * Sleef_pow_u10(v, 0.4166666666666667) - 0.055 : 12.92 * v;
    const double scaled = std::trunc(encoded * 256.0);
    if (scaled >= 255.0) return 255;
    if (scaled < 0.0) return 0;
    return static_cast<uint8_t>(scaled);
}

Color32 ReferenceLab(int l8, int a8, int b8) {
    const double lightness = std::trunc(l8 / 2.55);
    const double a = std::trunc(a8 - 127.5);
    const double b = std::trunc(b8 - 127.5);
    const double fy = (lightness + 16) / 116;
    const double fx = fy + a / 500;
    const double fz = fy - b / 200;
    const double x = 95.047 * LabT(fx);
    const double y = 100.0 * LabT(fy);
    const double z = 108.883 * LabT(fz);
    const double red = 0.032406 * x + (-0.015372) * y - 0.004986 * z;
    const double green = -0.009689 * x + 0.018758 * y + 0.000415 * z;
    const double blue = 0.000557 * x + (-0.00204) * y + 0.01057 * z;
    return Color32{SrgbByte(red), SrgbByte(green), SrgbByte(blue), 0};
}

TEST(LabRowsExhaustive, EveryByteTripleMatchesTheDirectFormula) {
    // One layer row per (L8, a8), 256 pixels b8 = 0..255 each.
    constexpr int32_t width = 256, height = 256 * 256;
    constexpr size_t pixelCount = size_t{width} * height;
    std::vector<uint8_t> planes[3];
    for (std::vector<uint8_t>& plane : planes) plane.resize(pixelCount);
    for (size_t i = 0; i < pixelCount; ++i) {
        planes[0][i] = static_cast<uint8_t>(i >> 16);
        planes[1][i] = static_cast<uint8_t>(i >> 8);
        planes[2][i] = static_cast<uint8_t>(i);
    }
    std::vector<Color32> pixels(pixelCount, Color32{0, 0, 0, 0x5A});

    ViewFactory views;
    LiroDecoderJob job{};
    job.Rect = Rectangle{0, 0, width, height};
    job.DstWidth = width;
    job.ByteDepth = 1;
    job.DecodeType = RowDecodeType_Lab;
    job.ColorChannel0 = views.View(planes[0]);
    job.ColorChannel1 = views.View(planes[1]);
    job.ColorChannel2 = views.View(planes[2]);
    job.ColorChannel3 = views.Empty();
    job.ColorModeData = views.Empty();
    job.DstPixels = views.View(pixels);

    const unsigned threadCount = std::max(2u, std::thread::hardware_concurrency());
    {
        host::JobSystem jobs(static_cast<int>(threadCount));
        jobs.RunParallelFor(TestLibrary().DecoderEntry(), &job, sizeof job, height, 64);
    }

    std::vector<uint64_t> mismatches(threadCount);
    std::vector<size_t> firstMismatch(threadCount, pixelCount);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = t; i < pixelCount; i += threadCount) {
                const Color32 expected = ReferenceLab(planes[0][i], planes[1][i], planes[2][i]);
                const Color32 actual = pixels[i];
                if (actual.r != expected.r || actual.g != expected.g || actual.b != expected.b || actual.a != 0x5A) {
                    if (mismatches[t]++ == 0) firstMismatch[t] = i;
                }
            }
        });
    for (std::thread& thread : threads) thread.join();

    uint64_t total = 0;
    size_t first = pixelCount;
    for (unsigned t = 0; t < threadCount; ++t) {
        total += mismatches[t];
        first = std::min(first, firstMismatch[t]);
    }
    if (total != 0) {
        const Color32 expected = ReferenceLab(planes[0][first], planes[1][first], planes[2][first]);
        ADD_FAILURE() << "first mismatch at Lab (" << int{planes[0][first]} << ", " << int{planes[1][first]} << ", "
                      << int{planes[2][first]} << "): expected (" << int{expected.r} << ", " << int{expected.g} << ", "
                      << int{expected.b} << "), got (" << int{pixels[first].r} << ", " << int{pixels[first].g} << ", "
                      << int{pixels[first].b} << ", alpha " << int{pixels[first].a} << ")";
    }
    EXPECT_EQ(total, 0u);
}

}  // namespace
}  // namespace liro::test
