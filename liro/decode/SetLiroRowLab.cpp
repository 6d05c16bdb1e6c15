// 8-bit and 16-bit Lab rows: CIE L*a*b* (reference white D65) through XYZ to sRGB, in double
// precision and in the order written below (no fused operations), so every byte triple gives the
// same pixel as the plain formula with SLEEF's Sleef_pow_u10:
//   L = trunc(L8 / 2.55), a = trunc(a8 - 127.5), b = trunc(b8 - 127.5)
//   fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - b / 200
//   t(f) = f^3 if that exceeds 0.008856, else (f - 16 / 116) / 7.787
//   X = 95.047 t(fx), Y = 100 t(fy), Z = 108.883 t(fz), then the sRGB matrix row by row,
//   then the sRGB transfer curve and trunc(v' * 256) limited to 0..255.
// What depends on one input byte alone (fy and Y on L8, a / 500 on a8, b / 200 on b8) is computed
// once at compile time with the same operations; the transfer curve comes from the build-time
// tables of PowerTables.h.
#include "decode/LiroDecoderJob.h"
#include "decode/PowerTables.h"
#include "decode/RowConverterFrame.h"

using liro::get_Item;

namespace {

constexpr double CubeOrLinear(double f) {
    const double cube = f * f * f;
    return cube > 0.008856 ? cube : (f - 16.0 / 116.0) / 7.787;
}

struct LabByteTerms {
    double fyOfL8[256];
    double yOfL8[256];
    double aOver500OfA8[256];
    double bOver200OfB8[256];
};

constexpr LabByteTerms MakeLabByteTerms() {
    LabByteTerms terms{};
    for (int byte = 0; byte < 256; ++byte) {
        const int lightness = static_cast<int>(byte / 2.55);
        const double fy = (lightness + 16) / 116.0;
        terms.fyOfL8[byte] = fy;
        terms.yOfL8[byte] = 100.0 * CubeOrLinear(fy);
        const int opponent = static_cast<int>(byte - 127.5);
        terms.aOver500OfA8[byte] = opponent / 500.0;
        terms.bOver200OfB8[byte] = opponent / 200.0;
    }
    return terms;
}

constexpr LabByteTerms kLabByteTerms = MakeLabByteTerms();

}  // namespace

void SetLiroRowLab(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc) {
    liro::ConvertRow(job, dstStart, dstStops, idxSrc, job.ByteDepth, [&job](int32_t s, Color32& pixel) {
        const uint8_t l8 = get_Item(job.ColorChannel0, s);
        const uint8_t a8 = get_Item(job.ColorChannel1, s);
        const uint8_t b8 = get_Item(job.ColorChannel2, s);
        const double fy = kLabByteTerms.fyOfL8[l8];
        const double x = 95.047 * CubeOrLinear(fy + kLabByteTerms.aOver500OfA8[a8]);
        const double y = kLabByteTerms.yOfL8[l8];
        const double z = 108.883 * CubeOrLinear(fy - kLabByteTerms.bOver200OfB8[b8]);
        const double red = 0.032406 * x + (-0.015372) * y - 0.004986 * z;
        const double green = -0.009689 * x + 0.018758 * y + 0.000415 * z;
        const double blue = 0.000557 * x + (-0.00204) * y + 0.01057 * z;
        pixel.r = liro::SrgbByteFromTable(red);
        pixel.g = liro::SrgbByteFromTable(green);
        pixel.b = liro::SrgbByteFromTable(blue);
    });
}
