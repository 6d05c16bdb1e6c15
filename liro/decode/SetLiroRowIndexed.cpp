// Indexed rows: each pixel's index n selects red, green and blue from the three 256-byte planes
// of the palette (bytes n, 256 + n and 512 + n, read in this order). A short palette is not
// rejected beforehand: the first lookup past its end fails with that index.
#include "decode/FastRows.h"
#include "decode/LiroDecoderJob.h"
#include "decode/RowConverterFrame.h"
#include "decode/RowVectors.h"

using liro::get_Item;

void SetLiroRowIndexed(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc) {
    liro::ConvertRow(
        job, dstStart, dstStops, idxSrc, job.ByteDepth,
        [&job](int32_t s, Color32& pixel) {
            const int32_t entry = get_Item(job.ColorChannel0, s);
            pixel.r = get_Item(job.ColorModeData, entry);
            pixel.g = get_Item(job.ColorModeData, entry + 256);
            pixel.b = get_Item(job.ColorModeData, entry + 512);
        },
        [&](uint8_t alpha) { return liro::TryFastRowIndexed(job, dstStart, dstStops, idxSrc, alpha); });
}

namespace liro {
namespace {

constexpr int32_t kPaletteEntries = 256;

// Every pixel is the row's pixel of its index, gathered eight at a time.
template <int Step>
void LookUpRow(Color32* out, int32_t count, const uint8_t* indices, const Color32* pixelOfIndex) {
    const int* table = reinterpret_cast<const int*>(pixelOfIndex);
    int32_t k = 0;
    for (; k <= count - rows::kBlockNeed<Step>; k += 8) {
        const __m256i index = rows::SpreadSamples<Step, 1u>(indices + static_cast<size_t>(k) * Step);
        rows::StoreEightPixels(out + k, _mm256_i32gather_epi32(table, index, 4));
    }
    for (; k < count; ++k) out[k] = pixelOfIndex[indices[static_cast<size_t>(k) * Step]];
}

}  // namespace

// The row's 256 possible pixels are made first from the whole palette, as an RGB row of its three
// planes; the palette must therefore be readable over all 768 bytes, though the checked loop reads
// only the entries the row uses.
bool TryFastRowIndexed(const LiroDecoderJob& job, int32_t dstStart, int32_t dstStops, int32_t idxSrc, uint8_t alpha) {
    const int32_t step = job.ByteDepth;
    FastRowTarget target;
    if (!IsFastSampleStep(step) || !PrepareFastRowTarget(job, dstStart, dstStops, target) ||
        !IsFastRowSource(job.ColorChannel0, idxSrc, target.Count, step, target) ||
        !IsFastRowSource(job.ColorModeData, 0, 3 * kPaletteEntries, 1, target))
        return false;
    const uint8_t* palette = job.ColorModeData.Buffer;
    alignas(32) Color32 pixelOfIndex[kPaletteEntries];
    rows::InterleaveRgb<1>(pixelOfIndex, kPaletteEntries, palette, palette + kPaletteEntries,
                           palette + 2 * kPaletteEntries, alpha);
    const uint8_t* indices = job.ColorChannel0.Buffer + idxSrc;
    if (step == 1)
        LookUpRow<1>(target.Pixels, target.Count, indices, pixelOfIndex);
    else
        LookUpRow<2>(target.Pixels, target.Count, indices, pixelOfIndex);
    return true;
}

}  // namespace liro
