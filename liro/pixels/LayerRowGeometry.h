// Where a layer row lies, shared by both jobs and their fast paths. Row k of the layer (destination
// row Rect.Y + k) is the DstPixels elements [LayerRowDstStart, LayerRowDstStart + Rect.Width); every
// plane holds Rect.Width samples per row with nothing between rows, so row k's first sample starts at
// byte k * Rect.Width * ByteDepth. Of a 2-byte sample only the byte at offset 1 is read. All of it is
// wrapping signed 32-bit arithmetic.
#pragma once

#include "Records.h"

#include "checked/WrappingInt32.h"

namespace liro {

// The byte of a sample that is read: offset 1 of a 2-byte sample, offset 0 otherwise.
constexpr int32_t SampleByteOffset(int32_t byteDepth) { return byteDepth == 2 ? 1 : 0; }

// The first DstPixels element of destination row `dstRow`.
constexpr int32_t LayerRowDstStart(const Rectangle& rect, int32_t dstWidth, int32_t dstRow) {
    return WrapAdd(WrapMul(dstRow, dstWidth), rect.X);
}

// The plane byte read for the first pixel of layer row `layerRow` (0 the layer's top row).
constexpr int32_t PlaneRowSourceStart(int32_t layerRow, int32_t width, int32_t byteDepth) {
    return WrapAdd(WrapMul(WrapMul(width, layerRow), byteDepth), SampleByteOffset(byteDepth));
}

}  // namespace liro
