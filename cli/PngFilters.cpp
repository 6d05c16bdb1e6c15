#include "PngFilters.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace liro::cli {
namespace {

// The loops below read only `row` and `prior` and write only `out`, so GCC vectorizes them.
void FilterSub(const uint8_t* row, size_t n, uint8_t* out) {
    for (size_t i = 0; i < n && i < kPngBytesPerPixel; ++i) out[i] = row[i];
    for (size_t i = kPngBytesPerPixel; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - kPngBytesPerPixel]);
}

void FilterUp(const uint8_t* row, const uint8_t* prior, size_t n, uint8_t* out) {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - prior[i]);
}

void FilterAverage(const uint8_t* row, const uint8_t* prior, size_t n, uint8_t* out) {
    for (size_t i = 0; i < n && i < kPngBytesPerPixel; ++i) out[i] = static_cast<uint8_t>(row[i] - (prior[i] >> 1));
    for (size_t i = kPngBytesPerPixel; i < n; ++i)
        out[i] = static_cast<uint8_t>(row[i] - ((row[i - kPngBytesPerPixel] + prior[i]) >> 1));
}

// The predictor of the PNG standard: of left, above and upper-left, the one nearest to
// left + above - upper-left, preferring left, then above.
inline int PaethPredictor(int left, int above, int upperLeft) {
    const int distanceLeft = std::abs(above - upperLeft);
    const int distanceAbove = std::abs(left - upperLeft);
    const int distanceUpperLeft = std::abs(left + above - 2 * upperLeft);
    return distanceLeft <= distanceAbove && distanceLeft <= distanceUpperLeft ? left
           : distanceAbove <= distanceUpperLeft                               ? above
                                                                              : upperLeft;
}

void FilterPaeth(const uint8_t* row, const uint8_t* prior, size_t n, uint8_t* out) {
    for (size_t i = 0; i < n && i < kPngBytesPerPixel; ++i) out[i] = static_cast<uint8_t>(row[i] - prior[i]);
    for (size_t i = kPngBytesPerPixel; i < n; ++i)
        out[i] = static_cast<uint8_t>(
            row[i] - PaethPredictor(row[i - kPngBytesPerPixel], prior[i], prior[i - kPngBytesPerPixel]));
}

uint64_t SignedMagnitudeSum(const uint8_t* bytes, size_t n) {
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += static_cast<uint64_t>(bytes[i] < 128 ? bytes[i] : 256 - bytes[i]);
    return sum;
}

}  // namespace

void FilterRow(PngFilter filter, std::span<const uint8_t> row, std::span<const uint8_t> prior, uint8_t* out) {
    const size_t n = row.size();
    out[0] = static_cast<uint8_t>(filter);
    uint8_t* data = out + 1;
    switch (filter) {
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
    FilterRow(best, row, prior, out);
    uint64_t bestSum = SignedMagnitudeSum(out + 1, n);
    for (const PngFilter filter : {PngFilter::Sub, PngFilter::Up, PngFilter::Average, PngFilter::Paeth}) {
        FilterRow(filter, row, prior, scratch);
        const uint64_t sum = SignedMagnitudeSum(scratch + 1, n);
        if (sum < bestSum) {
            bestSum = sum;
            best = filter;
            std::memcpy(out, scratch, n + 1);
        }
    }
    return best;
}

}  // namespace liro::cli
