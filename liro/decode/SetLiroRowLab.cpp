// 8-bit and 16-bit Lab rows: CIE L*a*b* (reference white D65) through XYZ to sRGB, in double
// precision and in the order written below (no fused operations), so every byte triple gives the
// same pixel as the plain formula with SLEEF's Sleef_pow_u10:
//   L = trunc(L8 / 2.55), a = trunc(a8 - 127.5), b = trunc(b8 - 127.5)
//   fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - b / 200
//   t(f) = f^3 if that exceeds 0.008856, else (f - 16 / 116) / 7.787
//   X = 95.047 t(fx), Y = 100 t(fy), Z = 108.883 t(fz), then the sRGB matrix row by row,
//   then the sRGB transfer curve and trunc(v' * 256) limited to 0..255.
// What does not depend on all three bytes is computed at compile time with the same operations:
// L of each L8, Y of each L, X of each (L, a8) and Z of each (L, b8) (two tables of 200 KiB, so a
// pixel costs no division and no branch); the transfer curve comes from the build-time tables of
// PowerTables.h.
#include "decode/LiroDecoderJob.h"
#include "decode/PowerTables.h"
#include "decode/RowConverterFrame.h"

using liro::get_Item;

namespace {

constexpr int kLightnessCount = 101;  // L = 0..100

constexpr double CubeOrLinear(double f) {
    const double cube = f * f * f;
    return cube > 0.008856 ? cube : (f - 16.0 / 116.0) / 7.787;
}

constexpr int Lightness(int l8) { return static_cast<int>(l8 / 2.55); }
constexpr double Fy(int lightness) { return (lightness + 16) / 116.0; }
constexpr int Opponent(int byte) { return static_cast<int>(byte - 127.5); }

struct LabTerms {
    uint8_t lightnessOfL8[256];
    double yOfLightness[kLightnessCount];
    double xOfLightnessAndA8[kLightnessCount][256];
    double zOfLightnessAndB8[kLightnessCount][256];
};

constexpr LabTerms MakeLabTerms() {
    LabTerms terms{};
    for (int l8 = 0; l8 < 256; ++l8) terms.lightnessOfL8[l8] = static_cast<uint8_t>(Lightness(l8));
    for (int lightness = 0; lightness < kLightnessCount; ++lightness) {
        const double fy = Fy(lightness);
        terms.yOfLightness[lightness] = 100.0 * CubeOrLinear(fy);
        for (int byte = 0; byte < 256; ++byte) {
            const double fx = fy + Opponent(byte) / 500.0;
            const double fz = fy - Opponent(byte) / 200.0;
            terms.xOfLightnessAndA8[lightness][byte] = 95.047 * CubeOrLinear(fx);
            terms.zOfLightnessAndB8[lightness][byte] = 108.883 * CubeOrLinear(fz);
        }
    }
    return terms;
}

constexpr LabTerms kLabTerms = MakeLabTerms();

}  // namespace

void SetLiroRowLab(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc) {
    liro::ConvertRow(job, dstStart, dstStops, idxSrc, job.ByteDepth, [&job](int32_t s, Color32& pixel) {
        const uint8_t l8 = get_Item(job.ColorChannel0, s);
        const uint8_t a8 = get_Item(job.ColorChannel1, s);
        const uint8_t b8 = get_Item(job.ColorChannel2, s);
        const uint8_t lightness = kLabTerms.lightnessOfL8[l8];
        const double x = kLabTerms.xOfLightnessAndA8[lightness][a8];
        const double y = kLabTerms.yOfLightness[lightness];
        const double z = kLabTerms.zOfLightnessAndB8[lightness][b8];
        const double red = 0.032406 * x + (-0.015372) * y - 0.004986 * z;
        const double green = -0.009689 * x + 0.018758 * y + 0.000415 * z;
        const double blue = 0.000557 * x + (-0.00204) * y + 0.01057 * z;
        pixel.r = liro::SrgbByteFromTable(red);
        pixel.g = liro::SrgbByteFromTable(green);
        pixel.b = liro::SrgbByteFromTable(blue);
    }, [](uint8_t) { return false; });
}
