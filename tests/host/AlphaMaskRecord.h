// A LiroAlphaMaskJob record filled by hand over buffers the test owns, run through the library's
// alpha-mask entry. Every pixel starts as kDecoded, the colour a decoder run would have left.
#pragma once

#include <gtest/gtest.h>
#include <liro/liro.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TestLibrary.h"

namespace liro::test {

inline constexpr Color32 kDecoded{10, 20, 30, 40};

// Float samples in machine byte order, as the bytes of a plane.
inline std::vector<uint8_t> FloatBytes(std::initializer_list<float> values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

// One mask slot as the record describes it.
struct MaskSlotSetup {
    Rectangle rect{};                // where the samples lie: rect.Width samples per row
    Rectangle context{};             // the columns that take samples (X and Width are read)
    std::vector<uint8_t> samples;    // ByteDepth bytes per sample
    std::vector<uint8_t> emptyRows;  // one flag per row number; none given: no row flagged
    uint8_t background = 255;
    bool invert = false;
};

// A mask covering the whole layer at depth 1, every sample `value`.
inline MaskSlotSetup UniformMask(const Rectangle& layer, uint8_t value) {
    MaskSlotSetup mask;
    mask.rect = layer;
    mask.context = layer;
    mask.samples.assign(static_cast<size_t>(layer.Width) * layer.Height, value);
    return mask;
}

class AlphaMaskRecord {
public:
    AlphaMaskRecord(Rectangle rect, int32_t dstWidth, int32_t dstHeight, int32_t byteDepth = 1)
        : pixels(static_cast<size_t>(dstWidth) * dstHeight, kDecoded), dstWidth_(dstWidth) {
        job.Rect = rect;
        job.DstWidth = dstWidth;
        job.ByteDepth = byteDepth;
        job.AlphaChannel = views_.Empty();
        job.Mask1Channel = job.Mask1AlphaBuffer = job.Mask1AlphaBufferEmpty = views_.Empty();
        job.Mask2Channel = job.Mask2AlphaBuffer = job.Mask2AlphaBufferEmpty = views_.Empty();
        job.DstPixels = views_.View(pixels);
    }

    // An unrestricted view of bytes owned by the record.
    NativeArrayByte Bytes(std::vector<uint8_t> data) { return views_.View(storage_.emplace_back(std::move(data))); }
    std::vector<uint8_t>& Storage(const NativeArrayByte& view) {
        for (std::vector<uint8_t>& data : storage_)
            if (data.data() == view.Buffer) return data;
        throw std::logic_error("not a buffer of this record");
    }

    void SetTransparency(std::vector<uint8_t> samples) {
        job.HasAlphaChannel = 1;
        job.AlphaChannel = Bytes(std::move(samples));
    }

    // Fills slot 1 or 2, with an alpha buffer of Rect.Width bytes and, unless given, flags that
    // cover every row number of the layer and flag none.
    void SetMask(int slot, MaskSlotSetup setup) {
        if (setup.emptyRows.empty()) setup.emptyRows.assign(static_cast<size_t>(job.Rect.Y + job.Rect.Height), 0);
        const NativeArrayByte channel = Bytes(std::move(setup.samples));
        const NativeArrayByte alphaBuffer = Bytes(std::vector<uint8_t>(static_cast<size_t>(job.Rect.Width), 0xAB));
        const NativeArrayByte emptyFlags = Bytes(std::move(setup.emptyRows));
        if (slot == 1) {
            job.HasMask1 = 1;
            job.Mask1InvertOnBlend = setup.invert ? 1 : 0;
            job.Mask1Rect = setup.rect;
            job.Mask1ContextRect = setup.context;
            job.Mask1Channel = channel;
            job.Mask1AlphaBuffer = alphaBuffer;
            job.Mask1AlphaBufferEmpty = emptyFlags;
            job.Mask1BackgroundColor = setup.background;
        } else {
            job.HasMask2 = 1;
            job.Mask2InvertOnBlend = setup.invert ? 1 : 0;
            job.Mask2Rect = setup.rect;
            job.Mask2ContextRect = setup.context;
            job.Mask2Channel = channel;
            job.Mask2AlphaBuffer = alphaBuffer;
            job.Mask2AlphaBufferEmpty = emptyFlags;
            job.Mask2BackgroundColor = setup.background;
        }
    }

    void Run() { TestLibrary().AlphaMaskEntry()(&job, nullptr, nullptr, nullptr, 0); }

    Color32& At(int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * dstWidth_ + x]; }
    // The alpha bytes of the layer's row k, as the row loop addresses it.
    std::vector<int> RowAlpha(int32_t k) const {
        std::vector<int> alpha;
        const int32_t start = (job.Rect.Y + k) * job.DstWidth + job.Rect.X;
        for (int32_t i = start; i < start + job.Rect.Width; ++i) alpha.push_back(pixels[static_cast<size_t>(i)].a);
        return alpha;
    }
    // Every pixel outside the layer's rows is as decoded, and inside only alpha may differ.
    void ExpectOnlyLayerAlphaChanged() const {
        std::vector<bool> inLayer(pixels.size(), false);
        for (int32_t k = 0; k < job.Rect.Height; ++k)
            for (int32_t j = 0; j < job.Rect.Width; ++j) {
                const int64_t i = int64_t{job.Rect.Y + k} * job.DstWidth + job.Rect.X + j;
                if (i >= 0 && i < static_cast<int64_t>(pixels.size())) inLayer[static_cast<size_t>(i)] = true;
            }
        for (size_t i = 0; i < pixels.size(); ++i) {
            const Color32 p = pixels[i];
            EXPECT_TRUE(p.r == kDecoded.r && p.g == kDecoded.g && p.b == kDecoded.b) << "colour of element " << i;
            if (!inLayer[i]) {
                EXPECT_EQ(p.a, kDecoded.a) << "alpha of element " << i << " outside the layer";
            }
        }
    }

    LiroAlphaMaskJob job{};
    std::vector<Color32> pixels;

private:
    ViewFactory views_;
    std::deque<std::vector<uint8_t>> storage_;
    int32_t dstWidth_;
};

}  // namespace liro::test
