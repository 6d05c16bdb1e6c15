#include "LayerImage.h"

#include <algorithm>
#include <functional>
#include <exception>
#include <chrono>
#include <limits>
#include <stdexcept>
#include <string>

#include "CompositeMatte.h"
#include "DecodeChecks.h"
#include "LinearAlpha.h"
#include "MaskDensity.h"
#include "MaskFeather.h"
#include "ViewLimits.h"
#include "psd/ChannelDecoder.h"
#include "psd/Failure.h"

namespace liro::layers {
namespace {

// Adds the seconds since `start` to `total` when there is a record, and restarts the clock.
void Lap(std::chrono::steady_clock::time_point& start, double* total) {
    const auto now = std::chrono::steady_clock::now();
    if (total != nullptr) *total += std::chrono::duration<double>(now - start).count();
    start = now;
}

Image BlankImage(int32_t width, int32_t height) {
    return Image{width, height, std::vector<Color32>(static_cast<size_t>(width) * static_cast<size_t>(height),
                                                     kUntouchedPixel)};
}

int64_t Area(const psd::Bounds& bounds) { return bounds.Empty() ? 0 : int64_t{bounds.Width()} * bounds.Height(); }

// The reader's parallel loop on the decoder's workers.
psd::ParallelLoop LoopOn(host::JobSystem& jobs) {
    return [&jobs](size_t count, size_t batch, const std::function<void(size_t, size_t)>& body) {
        const auto clamp = [](size_t n) { return static_cast<int32_t>(std::min<size_t>(n, kViewLimit)); };
        jobs.ParallelFor(clamp(count), clamp(batch), [&](int32_t begin, int32_t end, int) { body(begin, end); });
    };
}

// A channel to decode and the plane it goes into.
struct ChannelToDecode {
    const psd::ChannelInfo* channel;
    std::vector<uint8_t>* plane;
};

// Decodes the channels at once, each on its own worker and its RLE rows on several. A failure is
// reported as decoding them one after the other in the given order would report it. A small
// layer's channels decode one after the other on the calling thread: waking workers would cost
// more than the decoding.
void DecodeChannels(const psd::Document& document, const psd::Layer& layer, const std::vector<ChannelToDecode>& channels,
                    host::JobSystem& jobs) {
    const psd::ParallelLoop loop = LoopOn(jobs);
    std::vector<std::exception_ptr> failures(channels.size());
    const auto count = static_cast<int32_t>(channels.size());
    jobs.ParallelFor(count, Area(layer.bounds) < host::kBandPixels ? count : 1, [&](int32_t begin, int32_t end, int) {
        for (int32_t i = begin; i < end; ++i) try {
                *channels[i].plane = psd::DecodeLayerChannel(document, layer, *channels[i].channel, &loop);
            } catch (...) {
                failures[i] = std::current_exception();
            }
    });
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace

std::optional<AppliedMask> MaskToApply(const psd::Layer& layer) {
    auto usable = [&](const std::optional<psd::Mask>& mask, int16_t channelId) {
        return mask && !mask->disabled && layer.FindChannel(channelId) != nullptr;
    };
    if (usable(layer.userMask, psd::kUserMaskChannel)) return AppliedMask{&*layer.userMask, psd::kUserMaskChannel};
    if (usable(layer.layerMask, psd::kLayerMaskChannel)) return AppliedMask{&*layer.layerMask, psd::kLayerMaskChannel};
    return std::nullopt;
}

bool MaskApplies(const psd::Layer& layer, const std::optional<psd::Mask>& mask, int16_t channelId) {
    const std::optional<AppliedMask> applied = MaskToApply(layer);
    return mask && applied && applied->channelId == channelId;
}

namespace {

// The layer's pixels over `area` (its own bounds), or with `masksOnly` an opaque layer over `area`
// that only the layer's mask cuts: a group's mask, which has no pixels of its own to cut.
Image DecodeOver(const psd::Document& document, const psd::Layer& layer, const LayerPlanes& planes,
                 const host::LayerDecoder& decoder, DecodeTimings* timings, const psd::Bounds& area, bool masksOnly) {
    // Every limit and every channel the decoder needs is checked before anything is decoded or
    // allocated, so a layer whose file data cannot fill it fails at once, whatever size it claims.
    const int32_t width = area.Width(), height = area.Height();
    CheckLayerBeforeDecoding(document, layer, planes, width, height, masksOnly ? "mask area" : "layer", !masksOnly);
    const std::optional<AppliedMask> applied = MaskToApply(layer);
    auto clock = std::chrono::steady_clock::now();

    host::LayerSource source;
    source.rect = Rectangle{0, 0, width, height};
    source.byteDepth = planes.byteDepth;
    source.decodeType = planes.decodeType;
    source.colorModeData = document.colorModeData;

    // Every channel at once, in the order their errors are reported: colour, transparency, mask.
    std::vector<uint8_t> colour[4], transparency, maskSamples;
    std::vector<ChannelToDecode> channels;
    const psd::ChannelInfo* transparencyChannel = masksOnly ? nullptr : layer.FindChannel(psd::kTransparencyChannel);
    if (!masksOnly)
        for (int c = 0; c < planes.colorChannels; ++c)
            channels.push_back({layer.FindChannel(static_cast<int16_t>(c)), &colour[c]});
    if (transparencyChannel != nullptr) channels.push_back({transparencyChannel, &transparency});
    if (applied) channels.push_back({layer.FindChannel(applied->channelId), &maskSamples});
    DecodeChannels(document, layer, channels, decoder.Jobs());

    if (masksOnly)  // colour of no use: one plane of zeros for every colour channel
        colour[0].assign(static_cast<size_t>(width) * static_cast<size_t>(height) * planes.byteDepth, 0);
    for (int c = 0; c < planes.colorChannels; ++c) source.colorChannels[c] = colour[masksOnly ? 0 : c];
    const bool linearAlpha = planes.byteDepth == 4;
    if (linearAlpha) {
        FloatSamplesToBytes(transparency);
        FloatSamplesToBytes(maskSamples);
        source.alphaByteDepth = 1;
    }
    if (transparencyChannel != nullptr) source.transparency = transparency;

    if (applied) {
        const psd::Mask& mask = *applied->mask;
        uint8_t background = mask.defaultColor;
        // One-bit documents' planes are bits, not mask values.
        if (mask.density && document.depth != 1) {
            ApplyMaskDensity(maskSamples, linearAlpha ? 1 : planes.byteDepth, *mask.density, mask.invertWhenBlending);
            background = MaskByteWithDensity(background, *mask.density, mask.invertWhenBlending);
        }
        Rectangle maskRect{RelativePosition(mask.bounds.left, area.left), RelativePosition(mask.bounds.top, area.top),
                           mask.bounds.Width(), mask.bounds.Height()};
        if (mask.feather && FeatherReach(*mask.feather) > 0 && document.depth != 1)
            maskRect = FeatherMaskOver(maskSamples, maskRect, width, height, linearAlpha ? 1 : planes.byteDepth, background, *mask.feather);
        source.masks[0] = host::LayerMask{maskRect, maskSamples, background, mask.invertWhenBlending};
    }
    Lap(clock, timings ? &timings->channels : nullptr);

    Image image = BlankImage(width, height);
    decoder.Decode(source, image.pixels, width);
    Lap(clock, timings ? &timings->jobs : nullptr);
    return image;
}

}  // namespace

Image DecodeLayerImage(const psd::Document& document, const psd::Layer& layer, const LayerPlanes& planes,
                       const host::LayerDecoder& decoder, DecodeTimings* timings) {
    return DecodeOver(document, layer, planes, decoder, timings, layer.bounds, false);
}

Image DecodeMaskImage(const psd::Document& document, const psd::Layer& layer, const LayerPlanes& planes,
                      const host::LayerDecoder& decoder, const psd::Bounds& area) {
    return DecodeOver(document, layer, planes, decoder, nullptr, area, true);
}

Image DecodeCompositeImage(const psd::Document& document, const LayerPlanes& planes,
                           const host::LayerDecoder& decoder, DecodeTimings* timings) {
    const auto width = static_cast<int32_t>(document.width), height = static_cast<int32_t>(document.height);
    CheckViewSizes(document.width, document.height, planes.byteDepth, "composite image");
    if (document.channelCount < planes.colorChannels)
        psd::Fail(psd::ReadErrorKind::Malformed, document.name, "composite image",
                  std::to_string(document.channelCount) + (document.channelCount == 1 ? " channel" : " channels") +
                      ", but the " + DecodeTypeName(planes.decodeType) + " decoder reads " +
                      std::to_string(planes.colorChannels));
    auto clock = std::chrono::steady_clock::now();
    // Only the planes used are decoded: the colour planes, and the transparency when there is one.
    const bool transparent = document.compositeHasTransparency && document.channelCount > planes.colorChannels;
    const psd::ParallelLoop loop = LoopOn(decoder.Jobs());
    std::vector<std::vector<uint8_t>> channels =
        psd::DecodeComposite(document, static_cast<size_t>(planes.colorChannels) + (transparent ? 1 : 0), &loop);
    Lap(clock, timings ? &timings->channels : nullptr);

    host::LayerSource source;
    source.rect = Rectangle{0, 0, width, height};
    source.byteDepth = planes.byteDepth;
    source.decodeType = planes.decodeType;
    source.colorModeData = document.colorModeData;
    if (transparent) {
        RemoveWhiteMatte(channels, planes, document.mode);
        if (planes.byteDepth == 4) {
            FloatSamplesToBytes(channels[planes.colorChannels]);
            source.alphaByteDepth = 1;
        }
        source.transparency = channels[planes.colorChannels];
    }
    for (int c = 0; c < planes.colorChannels; ++c) source.colorChannels[c] = channels[c];

    Image image = BlankImage(width, height);
    decoder.Decode(source, image.pixels, width);
    Lap(clock, timings ? &timings->jobs : nullptr);
    return image;
}

Image PlaceOnCanvas(const Image& image, int32_t left, int32_t top, int32_t canvasWidth, int32_t canvasHeight) {
    Image canvas = BlankImage(canvasWidth, canvasHeight);
    const int64_t firstX = std::max<int64_t>(left, 0), lastX = std::min<int64_t>(int64_t{left} + image.width, canvasWidth);
    const int64_t firstY = std::max<int64_t>(top, 0), lastY = std::min<int64_t>(int64_t{top} + image.height, canvasHeight);
    if (firstX >= lastX) return canvas;
    for (int64_t y = firstY; y < lastY; ++y) {
        const Color32* from = image.pixels.data() + (y - top) * image.width + (firstX - left);
        std::copy(from, from + (lastX - firstX), canvas.pixels.data() + y * canvasWidth + firstX);
    }
    return canvas;
}

}  // namespace liro::layers
