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
#include "decode/FastRows.h"
#include "decode/LiroDecoderJob.h"
#include "decode/RowConverterFrame.h"
#include "decode/RowVectors.h"
#include "pixels/PowerTableVectors.h"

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

// The pixel of one byte triple, as the checked loop and the fast path's tail both compute it.
inline void SetLabColour(uint8_t l8, uint8_t a8, uint8_t b8, Color32& pixel) {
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
}

// The fast path computes L as floor(L8 * 100 / 255), the division by multiply and shift of the
// CMYK rows ((x * 0x8081) >> 23, exact below 2^16); it equals the table for every byte.
constexpr int32_t kLightnessMultiplier = 100 * 0x8081;
constexpr bool LightnessByMultiplyIsExact() {
    for (int l8 = 0; l8 < 256; ++l8)
        if ((l8 * kLightnessMultiplier) >> 23 != kLabTerms.lightnessOfL8[l8]) return false;
    return true;
}
static_assert(LightnessByMultiplyIsExact());

}  // namespace

void SetLiroRowLab(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc) {
    liro::ConvertRow(
        job, dstStart, dstStops, idxSrc, job.ByteDepth,
        [&job](int32_t s, Color32& pixel) {
            const uint8_t l8 = get_Item(job.ColorChannel0, s);
            const uint8_t a8 = get_Item(job.ColorChannel1, s);
            const uint8_t b8 = get_Item(job.ColorChannel2, s);
            SetLabColour(l8, a8, b8, pixel);
        },
        [&](uint8_t alpha) { return liro::TryFastRowLab(job, dstStart, dstStops, idxSrc, alpha); });
}

namespace liro {
namespace {

// Opponent(byte) without a double: trunc(byte - 127.5) is byte - 127 up to 127 and byte - 128
// from 128 on.
constexpr bool OpponentByIntegersIsExact() {
    for (int byte = 0; byte < 256; ++byte)
        if (byte - 127 - (byte >= 128 ? 1 : 0) != Opponent(byte)) return false;
    return true;
}
static_assert(OpponentByIntegersIsExact());

inline __m256d OpponentOf(__m128i byte) {
    const __m128i opponent = _mm_add_epi32(_mm_sub_epi32(byte, _mm_set1_epi32(127)), _mm_cmpgt_epi32(byte, _mm_set1_epi32(127)));
    return _mm256_cvtepi32_pd(opponent);
}

// CubeOrLinear on four values: both sides computed, the cube kept where it exceeds 0.008856.
inline __m256d CubeOrLinear4(__m256d f) {
    const __m256d cube = _mm256_mul_pd(_mm256_mul_pd(f, f), f);
    const __m256d linear = _mm256_div_pd(_mm256_sub_pd(f, _mm256_set1_pd(16.0 / 116.0)), _mm256_set1_pd(7.787));
    return _mm256_blendv_pd(linear, cube, _mm256_cmp_pd(cube, _mm256_set1_pd(0.008856), _CMP_GT_OQ));
}

// One matrix row on four pixels, in the scalar form's order: (c0 * x + c1 * y) + c2 * z.
inline __m256d MatrixRow(double c0, double c1, double c2, __m256d x, __m256d y, __m256d z) {
    return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(c0), x), _mm256_mul_pd(_mm256_set1_pd(c1), y)),
                         _mm256_mul_pd(_mm256_set1_pd(c2), z));
}

// Four pixels' colour bytes (r | g << 8 | b << 16 in 32-bit elements) from their lightness and
// a8 and b8 bytes (32-bit elements). The terms are not read from kLabTerms, whose two large tables
// would not stay in L1, but computed by the very operations that built them (MakeLabTerms), in
// the same order; only the transfer curve is looked up.
inline __m128i LabColours(__m128i lightness, __m128i a8, __m128i b8) {
    const __m256d fy = _mm256_div_pd(_mm256_cvtepi32_pd(_mm_add_epi32(lightness, _mm_set1_epi32(16))), _mm256_set1_pd(116.0));
    const __m256d fx = _mm256_add_pd(fy, _mm256_div_pd(OpponentOf(a8), _mm256_set1_pd(500.0)));
    const __m256d fz = _mm256_sub_pd(fy, _mm256_div_pd(OpponentOf(b8), _mm256_set1_pd(200.0)));
    const __m256d x = _mm256_mul_pd(_mm256_set1_pd(95.047), CubeOrLinear4(fx));
    const __m256d y = _mm256_mul_pd(_mm256_set1_pd(100.0), CubeOrLinear4(fy));
    const __m256d z = _mm256_mul_pd(_mm256_set1_pd(108.883), CubeOrLinear4(fz));
    // The red row subtracts its last term, as written.
    const __m256d red = _mm256_sub_pd(
        _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(0.032406), x), _mm256_mul_pd(_mm256_set1_pd(-0.015372), y)),
        _mm256_mul_pd(_mm256_set1_pd(0.004986), z));
    const __m256d green = MatrixRow(-0.009689, 0.018758, 0.000415, x, y, z);
    const __m256d blue = MatrixRow(0.000557, -0.00204, 0.01057, x, y, z);
    const __m256i rgb = _mm256_or_si256(
        _mm256_or_si256(rows::SrgbBytesFromTable(red), _mm256_slli_epi64(rows::SrgbBytesFromTable(green), 8)),
        _mm256_slli_epi64(rows::SrgbBytesFromTable(blue), 16));
    // The four 64-bit elements to four 32-bit ones.
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(rgb, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
}

template <int Step>
void LabRow(Color32* out, int32_t count, const uint8_t* l, const uint8_t* a, const uint8_t* b, uint8_t alpha) {
    const __m256i alphaBytes = rows::AlphaBytes(alpha);
    const __m256i lightnessMultiplier = _mm256_set1_epi32(kLightnessMultiplier);
    int32_t k = 0;
    for (; k <= count - rows::kBlockNeed<Step>; k += 8) {
        const size_t at = static_cast<size_t>(k) * Step;
        const __m256i lightness = _mm256_srli_epi32(_mm256_mullo_epi32(rows::SpreadSamples<Step, 1u>(l + at), lightnessMultiplier), 23);
        const __m256i a8 = rows::SpreadSamples<Step, 1u>(a + at);
        const __m256i b8 = rows::SpreadSamples<Step, 1u>(b + at);
        const __m128i low = LabColours(_mm256_castsi256_si128(lightness), _mm256_castsi256_si128(a8), _mm256_castsi256_si128(b8));
        const __m128i high = LabColours(_mm256_extracti128_si256(lightness, 1), _mm256_extracti128_si256(a8, 1),
                                        _mm256_extracti128_si256(b8, 1));
        rows::StoreEightPixels(out + k, _mm256_or_si256(_mm256_set_m128i(high, low), alphaBytes));
    }
    for (; k < count; ++k) {
        const size_t at = static_cast<size_t>(k) * Step;
        Color32 pixel{0, 0, 0, alpha};
        SetLabColour(l[at], a[at], b[at], pixel);
        out[k] = pixel;
    }
}

}  // namespace

bool TryFastRowLab(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc, uint8_t alpha) {
    const int32_t step = job.ByteDepth;
    FastRowTarget target;
    if (!PrepareFastPlaneRow(job, dstStart, dstStops, idxSrc, 3, target)) return false;
    const uint8_t* l = job.ColorChannel0.Buffer + idxSrc;
    const uint8_t* a = job.ColorChannel1.Buffer + idxSrc;
    const uint8_t* b = job.ColorChannel2.Buffer + idxSrc;
    if (step == 1)
        LabRow<1>(target.Pixels, target.Count, l, a, b, alpha);
    else
        LabRow<2>(target.Pixels, target.Count, l, a, b, alpha);
    return true;
}

}  // namespace liro
