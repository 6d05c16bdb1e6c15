// Decoding one layer the way the engine does: the decoder job over the layer's rows on every
// worker, then, once every row is done, the alpha-mask job once. Errors arrive as LiroError.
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
};

struct DecodeOptions {
    int32_t batchSize = 0;  // rows per range; 0 lets the host choose
    const RangePatch* patch = nullptr;
};

class LayerDecoder {
public:
    LayerDecoder(const Library& library, JobSystem& jobs) : library_(library), jobs_(jobs) {}

    // Writes the layer's pixels into `destination`, `destinationWidth` pixels per row.
    void Decode(const LayerSource& layer, std::span<Color32> destination, int32_t destinationWidth,
                const DecodeOptions& options = {}) const;

private:
    const Library& library_;
    JobSystem& jobs_;
};

}  // namespace liro::host
