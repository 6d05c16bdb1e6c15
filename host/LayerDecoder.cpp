#include "LayerDecoder.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <stdexcept>
#include <vector>

#include "SafetyCell.h"
#include "WorkStealingRanges.h"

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

// One mask slot's fields of the alpha-mask record, from the layer's mask. The rows of mask values
// are not among them: every band that runs at the same time needs its own.
struct MaskSlotFields {
    LiroMaskPlacement placement{};
    int32_t invert = 0;
    uint8_t background = 255;
    NativeArrayByte channel{};
    NativeArrayByte emptyFlags{};
};

MaskSlotFields FillMaskSlot(const LayerSource& layer, const LayerMask& mask, Buffers& buffers,
                            std::vector<uint8_t>& emptyFlags) {
    MaskSlotFields slot;
    slot.placement = LiroPlaceMask(layer.rect, mask.rect);
    emptyFlags.resize(static_cast<size_t>(LiroMaskEmptyFlagsLength(layer.rect)));
    LiroFillMaskEmptyFlags(emptyFlags.data(), static_cast<int64_t>(emptyFlags.size()), layer.rect, slot.placement);
    slot.invert = mask.invert ? 1 : 0;
    slot.background = mask.backgroundColor;
    slot.channel = buffers.Input(mask.samples);
    slot.emptyFlags = buffers.Input(emptyFlags);
    return slot;
}

// Slot 1 or 2 of the record.
void StoreMaskSlot(LiroAlphaMaskJob& job, int slot, const MaskSlotFields& fields) {
    int32_t& hasMask = slot == 1 ? job.HasMask1 : job.HasMask2;
    hasMask = 1;
    (slot == 1 ? job.Mask1InvertOnBlend : job.Mask2InvertOnBlend) = fields.invert;
    (slot == 1 ? job.Mask1Rect : job.Mask2Rect) = fields.placement.MaskRect;
    (slot == 1 ? job.Mask1ContextRect : job.Mask2ContextRect) = fields.placement.ContextRect;
    (slot == 1 ? job.Mask1Channel : job.Mask2Channel) = fields.channel;
    (slot == 1 ? job.Mask1AlphaBufferEmpty : job.Mask2AlphaBufferEmpty) = fields.emptyFlags;
    (slot == 1 ? job.Mask1BackgroundColor : job.Mask2BackgroundColor) = fields.background;
}

// Rows per band: as requested, or about kBandPixels pixels.
int32_t BandRows(int32_t requested, int32_t width) {
    if (requested > 0) return requested;
    return static_cast<int32_t>((int64_t{kBandPixels} + std::max(width, 1) - 1) / std::max(width, 1));
}

// The rows of mask values of one thread: one per present slot.
struct MaskRows {
    NativeArrayByte slot1{}, slot2{};
};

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

    LiroAlphaMaskJob alpha{};
    alpha.Rect = layer.rect;
    alpha.DstWidth = destinationWidth;
    alpha.ByteDepth = layer.alphaByteDepth.value_or(layer.byteDepth);
    alpha.DstPixels = pixels;
    if (layer.transparency) {
        alpha.HasAlphaChannel = 1;
        alpha.AlphaChannel = buffers.Input(*layer.transparency);
    } else {
        alpha.AlphaChannel = buffers.Input({});
    }
    alpha.Mask1Channel = alpha.Mask1AlphaBuffer = alpha.Mask1AlphaBufferEmpty = buffers.Input({});
    alpha.Mask2Channel = alpha.Mask2AlphaBuffer = alpha.Mask2AlphaBufferEmpty = buffers.Input({});
    std::vector<uint8_t> emptyFlags[2];
    for (int slot = 1; slot <= 2; ++slot)
        if (const std::optional<LayerMask>& mask = layer.masks[slot - 1])
            StoreMaskSlot(alpha, slot, FillMaskSlot(layer, *mask, buffers, emptyFlags[slot - 1]));

    const int32_t rows = std::max(layer.rect.Height, 0);
    const int32_t bandRows = BandRows(options.bandRows, layer.rect.Width);
    const int32_t bands = static_cast<int32_t>((int64_t{rows} + bandRows - 1) / bandRows);
    const int threads = options.banded ? jobs_.Participants(bands, 1) : 1;

    // Each thread's own rows of mask values, so that bands running at once never share them.
    std::deque<std::vector<uint8_t>> maskValues;
    std::vector<MaskRows> maskRows(static_cast<size_t>(threads));
    const auto rowOfMaskValues = [&](int32_t hasMask) {
        if (hasMask == 0) return buffers.Input({});
        return buffers.Scratch(maskValues.emplace_back(static_cast<size_t>(LiroMaskAlphaBufferLength(layer.rect))));
    };
    for (MaskRows& thread : maskRows) {
        thread.slot1 = rowOfMaskValues(alpha.HasMask1);
        thread.slot2 = rowOfMaskValues(alpha.HasMask2);
    }

    const LiroJobEntryFn decoderEntry = library_.DecoderEntry(), alphaMaskEntry = library_.AlphaMaskEntry();
    const auto decodeRows = [&](int32_t firstRow, int32_t count, int32_t batch) {
        LiroDecoderJob copy = decoder;  // the patch service narrows the copy's views
        WorkStealingRanges ranges(firstRow, count, batch, 1);
        decoderEntry(&copy, nullptr, const_cast<RangePatch*>(options.patch), &ranges, 0);
    };
    const auto maskRowsOf = [&](int32_t firstRow, int32_t count, const MaskRows& values) {
        LiroAlphaMaskJob band = LiroAlphaMaskBand(&alpha, firstRow, count, values.slot1, values.slot2);
        alphaMaskEntry(&band, nullptr, nullptr, nullptr, 0);
    };

    try {
        if (options.banded) {
            jobs_.ParallelFor(bands, 1, [&](int32_t begin, int32_t end, int thread) {
                for (int32_t band = begin; band < end; ++band) {
                    const int32_t firstRow = band * bandRows, count = std::min(bandRows, rows - firstRow);
                    decodeRows(firstRow, count, bandRows);
                    maskRowsOf(firstRow, count, maskRows[static_cast<size_t>(thread)]);
                }
            });
        } else {
            jobs_.RunParallelFor(decoderEntry, &decoder, sizeof decoder, rows, bandRows, options.patch);
            LiroAlphaMaskJob whole = LiroAlphaMaskBand(&alpha, 0, layer.rect.Height, maskRows[0].slot1, maskRows[0].slot2);
            jobs_.RunSingle(alphaMaskEntry, &whole);
        }
    } catch (...) {
        // Once more on this thread in the engine's order: every decoder row in turn, then the
        // alpha-mask job over the whole layer. Its error, if any, is the one to report.
        decodeRows(0, rows, bandRows);
        maskRowsOf(0, layer.rect.Height, maskRows[0]);
    }
}

}  // namespace liro::host
