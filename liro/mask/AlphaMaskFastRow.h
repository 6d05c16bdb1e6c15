// The fast path of one alpha-mask row: a pre-check that proves the checked row (SetLiroAlphaRow,
// GetMaskAlphaRow for slot 2 then slot 1, ApplyLiroMask) would raise nothing, call no host service
// and read nothing the row writes except as it reads it itself, then the row done in one pass over
// the pixels after the mask rows are built. Pixels and mask rows end exactly as the checked row
// leaves them.
#pragma once

#include "Records.h"

#include <stdint.h>

namespace liro::mask {

// One present mask slot's row, as the pre-check found it.
struct MaskSlotRow {
    uint8_t* values = nullptr;  // the slot's mask row (alphaBuffer), `length` bytes all rewritten
    int32_t length = 0;
    uint8_t fill = 0;           // the background, already inverted when the slot inverts
    bool invert = false;
    int32_t columnsStart = 0;   // the context columns that take samples; none on a flagged row
    int32_t columnCount = 0;
    const uint8_t* samples = nullptr;  // the first sample byte read (offset 1 at depth 2)
};

struct AlphaMaskRowPlan {
    Color32* pixels = nullptr;  // the row's first pixel
    int32_t pixelCount = 0;
    int32_t depth = 1;
    const uint8_t* transparency = nullptr;  // the first sample byte read; null: alpha 255
    bool hasMask2 = false;
    bool hasMask1 = false;
    MaskSlotRow mask2;
    MaskSlotRow mask1;
};

// True, with the plan filled, when the row may run RunAlphaMaskRowFast; false when it must run
// the checked row. Takes the arguments the row loop computes for row number y.
bool PlanAlphaMaskRow(const LiroAlphaMaskJob& job, int32_t y, int32_t dstStart, int32_t dstStops, int32_t idxSrc,
                      AlphaMaskRowPlan& plan);

void RunAlphaMaskRowFast(const AlphaMaskRowPlan& plan);

}  // namespace liro::mask
