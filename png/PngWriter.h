// Encodes RGBA pixels as an 8-bit RGBA PNG (colour type 6, no interlace), whole in memory.
//
// The rows are cut into bands of a fixed number of rows that depends on the width alone. Each band
// is filtered and deflated on its own (zlib, no back-references into the band before, a sync flush
// so that it ends on a byte boundary) and the bands are joined into the one zlib stream of the
// IDAT chunks, with the Adler-32 checksums combined. Bands run on `threads` threads (through
// the caller's scheduler when it gives one); the bytes written do not depend on the thread count.
#pragma once

#include <liro/liro.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace liro::png {

// Fast: the Up filter on every row, zlib's run-length strategy.
// Default: each row's filter chosen by the smallest sum of filtered bytes; each band deflated with
//          runs or at level 1, whichever makes its first 64 KiB smaller, and also at level 6 when
//          that shrinks it below a fifth, the smaller kept.
// Small: the same filters; each band deflated both at level 9 and with the run-length strategy,
//        the smaller kept.
enum class PngLevel { Fast, Default, Small };

// A chunk written as it is between IHDR and the first IDAT (iCCP, sRGB, pHYs, ...).
struct PngChunk {
    std::string type;           // four letters
    std::vector<uint8_t> data;  // without length and CRC
};

// Runs body(0) .. body(count - 1), each once, as many at a time as the caller's scheduler allows,
// and returns when all have returned. The encoder hands its bands to these bodies.
using PngParallel = std::function<void(int count, const std::function<void(int)>& body)>;

struct PngOptions {
    PngLevel level = PngLevel::Default;
    int threads = 1;  // threads that encode bands of the image at once (1 or more)
    std::span<const PngChunk> chunks;  // extra chunks, in this order; not owned
};

// The whole PNG file. Throws std::invalid_argument when the size is not positive or the pixels
// are not width x height, std::runtime_error when zlib fails.
// `parallel` runs the `options.threads` band encoders; without it the encoder starts threads itself.
std::vector<uint8_t> EncodePng(std::span<const Color32> pixels, int width, int height, const PngOptions& options,
                               const PngParallel& parallel = {});

// The filtered bytes a band holds: the encoder keeps about this much per thread beyond the image
// (the band's filtered rows and deflate's output for it) and the compressed bands themselves.
inline constexpr size_t kPngBandBytes = size_t{1} << 20;

// Rows in each band encoded on its own, for an image `width` pixels wide: about `bandBytes` of
// filtered rows, at least one row.
int PngRowsPerBand(int width, size_t bandBytes = kPngBandBytes);

// EncodePng with bands of `rowsPerBand` rows (at least 1) in place of PngRowsPerBand(width): the
// same kind of stream for any band size, so that small images reach every band edge.
std::vector<uint8_t> EncodePngInBands(std::span<const Color32> pixels, int width, int height, const PngOptions& options,
                                      int rowsPerBand, const PngParallel& parallel = {});

}  // namespace liro::png
