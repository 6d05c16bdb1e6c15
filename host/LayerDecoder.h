// Decoding one layer through the library's two jobs. The layer's rows are cut into bands of about
// kBandPixels pixels; each band runs the decoder over its rows and then the alpha-mask job over the
// same rows (a band record of its own, with its own rows of mask values), so the pixels are still
// in cache for the second job, and bands run on every worker. The pixels equal those of the
// engine's order (the decoder over every row, then the alpha-mask job once), which `banded = false`
// runs. A layer of one band runs on the calling thread alone. When a run fails, the layer is run
// again on the calling thread in the engine's order, so the error reported is the one the rows
// raise first in row order, whatever the worker count. Errors arrive as LiroError.
#pragma once

#include <liro/liro.h>

#include <cstdint>
#include <optional>
#include <span>

#include "JobSystem.h"
#include "Library.h"

namespace liro::host {

// One of the layer's masks, in the same coordinates as the layer's rectangle.
struct LayerMask {
    Rectangle rect{};                  // where the samples lie: rect.Width samples per row
    std::span<const uint8_t> samples;  // rect.Width * rect.Height samples of the layer's depth
    uint8_t backgroundColor = 255;     // the value wherever the mask has no samples
    bool invert = false;
};

struct LayerSource {
    Rectangle rect{};  // the layer's rectangle in destination pixels
    int32_t byteDepth = 1;
    int32_t decodeType = RowDecodeType_Rgb;
    std::span<const uint8_t> colorChannels[4];
    std::span<const uint8_t> colorModeData;
    std::optional<std::span<const uint8_t>> transparency;
    std::optional<LayerMask> masks[2];  // slot 1, slot 2
    // Bytes per sample of the transparency and the masks when they differ from the colour's: a
    // host may hand 32-bit documents' alpha to the alpha-mask job as bytes.
    std::optional<int32_t> alphaByteDepth;
};

// Pixels per band when the host chooses: a band's pixels and planes stay within a core's L2.
inline constexpr int32_t kBandPixels = 16384;

struct DecodeOptions {
    // Rows per band (and per decoder range); 0 lets the host choose from the layer's width alone,
    // never from the worker count, so that results and errors do not depend on it.
    int32_t bandRows = 0;
    // false: the decoder over every row on every worker, then the alpha-mask job once on one.
    bool banded = true;
    const RangePatch* patch = nullptr;
};

class LayerDecoder {
public:
    LayerDecoder(const Library& library, JobSystem& jobs) : library_(library), jobs_(jobs) {}

    // Writes the layer's pixels into `destination`, `destinationWidth` pixels per row. After a
    // failure the pixels of the layer's rectangle are unspecified. Safe to call from several
    // threads at once, and from the job system's workers.
    void Decode(const LayerSource& layer, std::span<Color32> destination, int32_t destinationWidth,
                const DecodeOptions& options = {}) const;

    // The workers the jobs run on, for callers that run their own work beside the layers.
    JobSystem& Jobs() const { return jobs_; }

private:
    const Library& library_;
    JobSystem& jobs_;
};

}  // namespace liro::host
