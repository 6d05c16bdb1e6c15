#include "LayerDecoder.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <stdexcept>
#include <vector>

#include "SafetyCell.h"

namespace liro::host {
namespace {

int32_t CheckedLength(size_t size) {
    if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw std::invalid_argument("a buffer of more than 2^31 - 1 elements cannot be viewed");
    return static_cast<int32_t>(size);
}

// Owns the safety cells of one decode; inputs are guarded against writes while the jobs run.
class Buffers {
public:
    NativeArrayByte Input(std::span<const uint8_t> data) {
        SafetyCell& cell = cells_.emplace_back();
        cell.SetGuards(SafetyCell::kWriteGuard);
        return MakeView(const_cast<uint8_t*>(data.data()), CheckedLength(data.size()), cell);
    }
    NativeArrayByte Scratch(std::vector<uint8_t>& data) {
        return MakeView(data.data(), CheckedLength(data.size()), cells_.emplace_back());
    }
    NativeArrayColor32 Output(std::span<Color32> data) {
        return MakeView(data.data(), CheckedLength(data.size()), cells_.emplace_back());
    }

private:
    std::deque<SafetyCell> cells_;  // stable addresses for the version words
};

struct MaskSlot {
    std::vector<uint8_t> alphaBuffer;
    std::vector<uint8_t> emptyRows;
};

// Fills one mask slot of the record: the columns the samples cover, and a flag for every row
// number of the layer that has no samples.
void FillMaskSlot(const LayerSource& layer, const LayerMask& mask, Buffers& buffers, MaskSlot& slot,
                  int32_t& hasMask, int32_t& invert, Rectangle& maskRect, Rectangle& contextRect,
                  NativeArrayByte& channel, NativeArrayByte& alphaBuffer, NativeArrayByte& emptyFlags,
                  uint8_t& background) {
    const Rectangle& rect = layer.rect;
    const int64_t left = std::max<int64_t>(mask.rect.X, rect.X);
    const int64_t right = std::min<int64_t>(int64_t{mask.rect.X} + mask.rect.Width, int64_t{rect.X} + rect.Width);
    // The library places the context columns from the layer's left edge, taking a negative
    // Rect.X as 0. For such a layer both X's are given relative to the layer's left edge, so that
    // column c still lands on the row's pixel c - Rect.X and still reads sample column c - mask X.
    const int64_t shift = rect.X < 0 ? -int64_t{rect.X} : 0;
    contextRect = Rectangle{static_cast<int32_t>(left + shift), rect.Y,
                            static_cast<int32_t>(std::max<int64_t>(right - left, 0)), rect.Height};
    maskRect = mask.rect;
    maskRect.X = static_cast<int32_t>(mask.rect.X + shift);
    const int64_t bottom = int64_t{rect.Y} + rect.Height;
    slot.emptyRows.assign(static_cast<size_t>(std::max<int64_t>(bottom, 0)), 1);
    for (int64_t y = std::max<int64_t>(rect.Y, 0); y < bottom; ++y)
        if (contextRect.Width > 0 && y >= mask.rect.Y && y < int64_t{mask.rect.Y} + mask.rect.Height)
            slot.emptyRows[static_cast<size_t>(y)] = 0;
    slot.alphaBuffer.assign(static_cast<size_t>(std::max(rect.Width, 0)), 0);
    hasMask = 1;
    invert = mask.invert ? 1 : 0;
    channel = buffers.Input(mask.samples);
    alphaBuffer = buffers.Scratch(slot.alphaBuffer);
    emptyFlags = buffers.Input(slot.emptyRows);
    background = mask.backgroundColor;
}

}  // namespace

void LayerDecoder::Decode(const LayerSource& layer, std::span<Color32> destination, int32_t destinationWidth,
                          const DecodeOptions& options) const {
    Buffers buffers;
    const NativeArrayColor32 pixels = buffers.Output(destination);

    LiroDecoderJob decoder{};
    decoder.Rect = layer.rect;
    decoder.DstWidth = destinationWidth;
    decoder.ByteDepth = layer.byteDepth;
    decoder.DecodeType = layer.decodeType;
    decoder.ColorChannel0 = buffers.Input(layer.colorChannels[0]);
    decoder.ColorChannel1 = buffers.Input(layer.colorChannels[1]);
    decoder.ColorChannel2 = buffers.Input(layer.colorChannels[2]);
    decoder.ColorChannel3 = buffers.Input(layer.colorChannels[3]);
    decoder.ColorModeData = buffers.Input(layer.colorModeData);
    decoder.DstPixels = pixels;

    const int32_t rows = std::max(layer.rect.Height, 0);
    const int32_t batch = options.batchSize > 0 ? options.batchSize
                                                : std::max(1, rows / std::max(1, jobs_.WorkerCount() * 8));
    jobs_.RunParallelFor(library_.DecoderEntry(), &decoder, sizeof decoder, rows, batch, options.patch);

    LiroAlphaMaskJob alpha{};
    alpha.Rect = layer.rect;
    alpha.DstWidth = destinationWidth;
    alpha.ByteDepth = layer.byteDepth;
    alpha.DstPixels = pixels;
    if (layer.transparency) {
        alpha.HasAlphaChannel = 1;
        alpha.AlphaChannel = buffers.Input(*layer.transparency);
    } else {
        alpha.AlphaChannel = buffers.Input({});
    }
    MaskSlot slots[2];
    alpha.Mask1Channel = alpha.Mask1AlphaBuffer = alpha.Mask1AlphaBufferEmpty = buffers.Input({});
    alpha.Mask2Channel = alpha.Mask2AlphaBuffer = alpha.Mask2AlphaBufferEmpty = buffers.Input({});
    if (layer.masks[0])
        FillMaskSlot(layer, *layer.masks[0], buffers, slots[0], alpha.HasMask1, alpha.Mask1InvertOnBlend,
                     alpha.Mask1Rect, alpha.Mask1ContextRect, alpha.Mask1Channel, alpha.Mask1AlphaBuffer,
                     alpha.Mask1AlphaBufferEmpty, alpha.Mask1BackgroundColor);
    if (layer.masks[1])
        FillMaskSlot(layer, *layer.masks[1], buffers, slots[1], alpha.HasMask2, alpha.Mask2InvertOnBlend,
                     alpha.Mask2Rect, alpha.Mask2ContextRect, alpha.Mask2Channel, alpha.Mask2AlphaBuffer,
                     alpha.Mask2AlphaBufferEmpty, alpha.Mask2BackgroundColor);
    jobs_.RunSingle(library_.AlphaMaskEntry(), &alpha);
}

}  // namespace liro::host
