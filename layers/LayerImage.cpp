#include "LayerImage.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <stdexcept>
#include <string>

#include "ChannelDecoder.h"

namespace liro::layers {
namespace {

constexpr int64_t kViewLimit = std::numeric_limits<int32_t>::max();

// The library's views count elements in int32: the pixels and every plane's bytes must fit.
void CheckViewSizes(int64_t width, int64_t height, int32_t byteDepth, const std::string& what) {
    const int64_t pixels = width * height;
    if (pixels > kViewLimit || pixels * byteDepth > kViewLimit)
        throw std::length_error(what + " of " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels is past the 2147483647 elements the library's views hold");
}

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

// A mask position relative to the layer's top-left pixel. Positions that do not fit in int32
// belong to a mask so far from the layer (sizes stay within 300000) that it covers none of it;
// clamping keeps it clear of the layer.
int32_t RelativePosition(int32_t maskEdge, int32_t layerEdge) {
    constexpr int64_t kFar = int64_t{1} << 30;
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{maskEdge} - layerEdge, -kFar, kFar));
}

}  // namespace

bool MaskApplies(const psd::Layer& layer, const std::optional<psd::Mask>& mask, int16_t channelId) {
    return mask && !mask->disabled && layer.FindChannel(channelId) != nullptr;
}

Image DecodeLayerImage(const psd::Document& document, const psd::Layer& layer, const LayerPlanes& planes,
                       const host::LayerDecoder& decoder, DecodeTimings* timings) {
    const int32_t width = layer.bounds.Width(), height = layer.bounds.Height();
    CheckViewSizes(width, height, planes.byteDepth, "layer");
    auto clock = std::chrono::steady_clock::now();

    host::LayerSource source;
    source.rect = Rectangle{0, 0, width, height};
    source.byteDepth = planes.byteDepth;
    source.decodeType = planes.decodeType;
    source.colorModeData = document.colorModeData;

    // A colour plane the layer lacks stays empty: the decoder then reports its first read.
    std::vector<uint8_t> colour[4];
    for (int c = 0; c < planes.colorChannels; ++c)
        if (const psd::ChannelInfo* channel = layer.FindChannel(static_cast<int16_t>(c)))
            source.colorChannels[c] = colour[c] = psd::DecodeLayerChannel(document, layer, *channel);

    std::vector<uint8_t> transparency;
    if (const psd::ChannelInfo* channel = layer.FindChannel(psd::kTransparencyChannel)) {
        transparency = psd::DecodeLayerChannel(document, layer, *channel);
        source.transparency = transparency;
    }

    const struct {
        const std::optional<psd::Mask>& mask;
        int16_t channelId;
    } slots[2] = {{layer.layerMask, psd::kLayerMaskChannel}, {layer.userMask, psd::kUserMaskChannel}};
    std::vector<uint8_t> maskSamples[2];
    for (int slot = 0; slot < 2; ++slot) {
        if (!MaskApplies(layer, slots[slot].mask, slots[slot].channelId)) continue;
        const psd::Mask& mask = *slots[slot].mask;
        maskSamples[slot] = psd::DecodeLayerChannel(document, layer, *layer.FindChannel(slots[slot].channelId));
        source.masks[slot] = host::LayerMask{
            Rectangle{RelativePosition(mask.bounds.left, layer.bounds.left),
                      RelativePosition(mask.bounds.top, layer.bounds.top), mask.bounds.Width(), mask.bounds.Height()},
            maskSamples[slot], mask.defaultColor, mask.invertWhenBlending};
    }
    Lap(clock, timings ? &timings->channels : nullptr);

    Image image = BlankImage(width, height);
    decoder.Decode(source, image.pixels, width);
    Lap(clock, timings ? &timings->jobs : nullptr);
    return image;
}

Image DecodeCompositeImage(const psd::Document& document, const LayerPlanes& planes,
                           const host::LayerDecoder& decoder, DecodeTimings* timings) {
    const auto width = static_cast<int32_t>(document.width), height = static_cast<int32_t>(document.height);
    CheckViewSizes(document.width, document.height, planes.byteDepth, "composite image");
    auto clock = std::chrono::steady_clock::now();
    const std::vector<std::vector<uint8_t>> channels = psd::DecodeComposite(document);
    Lap(clock, timings ? &timings->channels : nullptr);

    host::LayerSource source;
    source.rect = Rectangle{0, 0, width, height};
    source.byteDepth = planes.byteDepth;
    source.decodeType = planes.decodeType;
    source.colorModeData = document.colorModeData;
    for (int c = 0; c < planes.colorChannels && c < static_cast<int>(channels.size()); ++c)
        source.colorChannels[c] = channels[c];
    if (document.compositeHasTransparency && channels.size() > static_cast<size_t>(planes.colorChannels))
        source.transparency = channels[planes.colorChannels];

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
