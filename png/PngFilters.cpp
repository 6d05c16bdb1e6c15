/*
 * Turns one raw RGBA row into a PNG filter type byte followed by the differences between each byte
 * and its prediction. FilterRow picks the loop for a given filter; FilterRowAdaptive runs every
 * filter through it, scores each result with SignedMagnitudeSum and leaves the winner in the
 * caller's buffer. No state survives a call, so threads can filter different rows at once if their
 * output buffers differ.
 */
#include "png/PngFilters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace liro::png {
namespace {

// The loops below read only `row` and `prior` and write only `out`, so GCC vectorizes them.
void FilterSub(const uint8_t* row, size_t n, uint8_t* out) {
    for (size_t i = 0; i < n && i < kPngBytesPerPixel; ++i) out[i] = row[i];
    // Differences wrap modulo 256 and a decoder's addition wraps back: 3 - 250 is stored as 9, and
    // 250 + 9 gives 3.
    for (size_t i = kPngBytesPerPixel; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - kPngBytesPerPixel]);
}

void FilterUp(const uint8_t* row, const uint8_t* prior, size_t n, uint8_t* out) {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - prior[i]);
}

void FilterAverage(const uint8_t* row, const uint8_t* prior, size_t n, uint8_t* out) {
    for (size_t i = 0; i < n && i < kPngBytesPerPixel; ++i) out[i] = static_cast<uint8_t>(row[i] - (prior[i] >> 1));
    // The sum is formed as int, so its ninth bit survives the halving: 200 and 100 average to 150.
    for (size_t i = kPngBytesPerPixel; i < n; ++i)
        out[i] = static_cast<uint8_t>(row[i] - ((row[i - kPngBytesPerPixel] + prior[i]) >> 1));
}

// The predictor of the PNG standard: of left, above and upper-left, the one nearest to
// left + above - upper-left, preferring left, then above. Written without branches so that the
// loop vectorizes.
inline uint8_t PaethPredictor(uint8_t left, uint8_t above, uint8_t upperLeft) {
    // The estimate is left + above - upperLeft, so its distance to left reduces to |above -
    // upperLeft|. For 10, 20 and 12 the distances are 8, 2 and 6, and above is chosen.
    const int16_t distanceLeft = static_cast<int16_t>(std::abs(above - upperLeft));
    const int16_t distanceAbove = static_cast<int16_t>(std::abs(left - upperLeft));
    const int16_t distanceUpperLeft = static_cast<int16_t>(std::abs(left + above - 2 * upperLeft));
    const uint8_t aboveOrUpperLeft = distanceAbove <= distanceUpperLeft ? above : upperLeft;
    // The single & evaluates both comparisons, avoiding a short-circuit branch.
    return (distanceLeft <= distanceAbove) & (distanceLeft <= distanceUpperLeft) ? left : aboveOrUpperLeft;
}

void FilterPaeth(const uint8_t* row, const uint8_t* prior, size_t n, uint8_t* out) {
    // With left and upper-left counted as 0, the predictor always yields the byte above.
    for (size_t i = 0; i < n && i < kPngBytesPerPixel; ++i) out[i] = static_cast<uint8_t>(row[i] - prior[i]);
    for (size_t i = kPngBytesPerPixel; i < n; ++i)
        out[i] = static_cast<uint8_t>(
            row[i] - PaethPredictor(row[i - kPngBytesPerPixel], prior[i], prior[i - kPngBytesPerPixel]));
}

// Sums |b| of the bytes read as signed, in chunks whose 32-bit sums cannot overflow, so that the
// inner loop vectorizes.
uint64_t SignedMagnitudeSum(const uint8_t* bytes, size_t n) {
    // A chunk sums to at most 65536 x 128 = 2^23.
    constexpr size_t kChunk = size_t{1} << 16;
    uint64_t sum = 0;
    for (size_t start = 0; start < n; start += kChunk) {
        const size_t end = std::min(n, start + kChunk);
        uint32_t chunk = 0;
        for (size_t i = start; i < end; ++i) chunk += static_cast<uint8_t>(std::abs(static_cast<int8_t>(bytes[i])));
        sum += chunk;
    }
    return sum;
}

}  // namespace

void FilterRow(PngFilter filter, std::span<const uint8_t> row, std::span<const uint8_t> prior, uint8_t* out) {
    const size_t n = row.size();
    out[0] = static_cast<uint8_t>(filter);
    uint8_t* data = out + 1;
    switch (filter) {
        // None and Sub ignore `prior`; the other filters read row.size() bytes of it unchecked.
        case PngFilter::None: std::memcpy(data, row.data(), n); return;
        case PngFilter::Sub: FilterSub(row.data(), n, data); return;
        case PngFilter::Up: FilterUp(row.data(), prior.data(), n, data); return;
        case PngFilter::Average: FilterAverage(row.data(), prior.data(), n, data); return;
        case PngFilter::Paeth: FilterPaeth(row.data(), prior.data(), n, data); return;
    }
}

PngFilter FilterRowAdaptive(std::span<const uint8_t> row, std::span<const uint8_t> prior, uint8_t* out,
                            uint8_t* scratch) {
    const size_t n = row.size();
    PngFilter best = PngFilter::None;
    uint8_t* bestRow = out;
    uint8_t* candidate = scratch;
    FilterRow(best, row, prior, bestRow);
    uint64_t bestSum = SignedMagnitudeSum(bestRow + 1, n);
    for (const PngFilter filter : {PngFilter::Sub, PngFilter::Up, PngFilter::Average, PngFilter::Paeth}) {
        FilterRow(filter, row, prior, candidate);
        const uint64_t sum = SignedMagnitudeSum(candidate + 1, n);
        // Strictly smaller, with filters tried in ascending order, so a tie keeps the lower type.
        if (sum < bestSum) {
            bestSum = sum;
            best = filter;
            // Swapping pointers keeps the best row intact while the next filter overwrites the
            // loser.
            std::swap(bestRow, candidate);
        }
    }
    if (bestRow != out) std::memcpy(out, bestRow, n + 1);
    return best;
}

}  // namespace liro::png
