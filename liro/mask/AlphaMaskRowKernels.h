// The arithmetic of one alpha-mask row on raw memory, for rows whose accesses the pre-check
// (AlphaMaskFastRow.h) has already proven: no checks, no host calls. Samples are 8-bit, 16-bit
// (the pointer at the byte read, offset 1 of the first sample) or 32-bit float, `depth` bytes apart.
#pragma once

#include "Records.h"

#include <stdint.h>

namespace liro::mask {

// values[k] for k < count from sample k, as DecodeMaskAlphaRow(32) and then Invert (when
// `invert`) leave them.
void MaskValuesFromSamples(uint8_t* values, const uint8_t* samples, int32_t count, int32_t depth, bool invert);

// The alpha of pixels[j], j < count: transparency sample j (255 when `transparency` is null),
// scaled as ApplyLiroMask scales it by mask2[j] and mask1[j] (either or both null when the slot is
// absent). r, g and b stay.
void WriteRowAlpha(Color32* pixels, int32_t count, const uint8_t* transparency, int32_t depth, const uint8_t* mask2,
                   const uint8_t* mask1);

}  // namespace liro::mask
