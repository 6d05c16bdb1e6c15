// Random decoder records for the differential tests: every view, every version word and sometimes
// the record itself lie in one arena of host memory, so that a layout can be built twice over two
// copies of the same bytes and run by two builds of the library. A layout picks the decode type and
// depth, widths from 0 to about 700 at random offsets, negative Rect.X and wrapping geometry, and the
// faults: planes, palette or DstPixels cut short or restricted inside a row, null buffers, stale
// version words on one view or on all, and DstPixels over a plane, the palette, a version word or
// the record.
#pragma once

#include <liro/liro.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "layers/DecodeTypes.h"

namespace liro::test {

inline constexpr uint32_t kHandleVersion = 0x40;

struct ViewLayout {
    int64_t offset = 0;  // of Buffer in the arena; -1 for a null buffer
    int32_t length = 0, minIndex = 0, maxIndex = -1;
    int64_t cellOffset = 0;  // of the version word in the arena
};

struct DecoderLayout {
    int32_t decodeType = 0, byteDepth = 1;
    Rectangle rect{};
    int32_t dstWidth = 0;
    ViewLayout views[6];  // ColorChannel0..3, ColorModeData, DstPixels (lengths in elements)
    int64_t recordOffset = -1;  // of the record in the arena, -1 outside it
    std::vector<uint8_t> arena;  // initial bytes, version words included
    std::string what;            // a description for failure messages
};

// Memory for one run of a layout.
class Arena {
public:
    explicit Arena(const std::vector<uint8_t>& bytes)
        : size_(bytes.size()), memory_(Allocate(bytes.size())) {
        std::memcpy(memory_.get(), bytes.data(), bytes.size());
    }
    uint8_t* Base() const { return memory_.get(); }
    std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(memory_.get(), memory_.get() + size_); }

private:
    // Exactly `size` bytes (so that AddressSanitizer knows where they end), 64-byte aligned.
    static uint8_t* Allocate(size_t size) {
        void* memory = nullptr;
        if (posix_memalign(&memory, 64, size == 0 ? 1 : size) != 0) throw std::bad_alloc();
        return static_cast<uint8_t*>(memory);
    }
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    size_t size_;
    std::unique_ptr<uint8_t, Free> memory_;
};

// The record of a layout over an arena: in the arena when the layout says so, else in `outside`.
inline LiroDecoderJob& BuildRecord(const DecoderLayout& layout, const Arena& arena, LiroDecoderJob& outside) {
    LiroDecoderJob job{};
    job.Rect = layout.rect;
    job.DstWidth = layout.dstWidth;
    job.ByteDepth = layout.byteDepth;
    job.DecodeType = layout.decodeType;
    NativeArrayByte* byteViews[] = {&job.ColorChannel0, &job.ColorChannel1, &job.ColorChannel2, &job.ColorChannel3,
                                    &job.ColorModeData};
    auto fill = [&](auto& view, const ViewLayout& v) {
        using Element = std::remove_pointer_t<decltype(view.Buffer)>;
        view.Buffer = v.offset < 0 ? nullptr : reinterpret_cast<Element*>(arena.Base() + v.offset);
        view.Length = v.length;
        view.MinIndex = v.minIndex;
        view.MaxIndex = v.maxIndex;
        view.Safety = AtomicSafetyHandle{reinterpret_cast<const uint32_t*>(arena.Base() + v.cellOffset), kHandleVersion, 0};
    };
    for (int i = 0; i < 5; ++i) fill(*byteViews[i], layout.views[i]);
    fill(job.DstPixels, layout.views[5]);
    if (layout.recordOffset < 0) {
        outside = job;
        return outside;
    }
    auto* inArena = reinterpret_cast<LiroDecoderJob*>(arena.Base() + layout.recordOffset);
    std::memcpy(static_cast<void*>(inArena), &job, sizeof job);
    return *inArena;
}

// The arena's bytes after a run. A record in the arena holds addresses into its own copy of the
// arena; they are given as offsets, so that two runs over two copies compare byte for byte.
inline std::vector<uint8_t> ObservableBytes(const DecoderLayout& layout, const Arena& arena) {
    std::vector<uint8_t> bytes = arena.Bytes();
    if (layout.recordOffset < 0) return bytes;
    const auto base = reinterpret_cast<uintptr_t>(arena.Base());
    auto rebase = [&](size_t at) {
        uintptr_t address;
        std::memcpy(&address, &bytes[at], sizeof address);
        if (address != 0) address -= base;
        std::memcpy(&bytes[at], &address, sizeof address);
    };
    const size_t views[] = {offsetof(LiroDecoderJob, ColorChannel0), offsetof(LiroDecoderJob, ColorChannel1),
                            offsetof(LiroDecoderJob, ColorChannel2), offsetof(LiroDecoderJob, ColorChannel3),
                            offsetof(LiroDecoderJob, ColorModeData), offsetof(LiroDecoderJob, DstPixels)};
    for (const size_t view : views) {
        const size_t at = static_cast<size_t>(layout.recordOffset) + view;
        rebase(at + offsetof(NativeArrayByte, Buffer));
        rebase(at + offsetof(NativeArrayByte, Safety) + offsetof(AtomicSafetyHandle, VersionCell));
    }
    return bytes;
}

class LayoutGenerator {
public:
    explicit LayoutGenerator(uint32_t seed) : random_(seed) {}

    DecoderLayout Next() {
        DecoderLayout layout;
        layout.decodeType = Chance(40) ? Pick(-1, 8) : Pick(0, 7);
        // The type's facts (layers/DecodeTypes.h); a value that is no decode type reads one plane.
        const liro::layers::DecodeTypeFacts* facts = liro::layers::FindDecodeTypeFacts(layout.decodeType);
        const bool floats = facts != nullptr && facts->byteDepths[0] == 4;
        const bool bits = facts != nullptr && facts->bitPlanes;
        if (floats)
            layout.byteDepth = Chance(10) ? Pick(0, 3) : 4;
        else if (bits)
            layout.byteDepth = Chance(10) ? Pick(0, 2) : 1;
        else
            layout.byteDepth = Chance(12) ? Pick(-1, 4) : Pick(1, 2);
        const int32_t width = Chance(30) ? Pick(-3, 2) : Chance(30) ? Pick(650, 720) : Pick(0, 700);
        const int32_t height = Pick(1, 3);
        layout.rect = Rectangle{Chance(8) ? Pick(-40, -1) : Pick(0, 40), Pick(0, 2), width, height};
        layout.dstWidth = Chance(10) ? Pick(-5, std::max(width, 1)) : std::max(width, 0) + Pick(0, 48);
        if (Chance(40)) layout.rect.X = Pick(INT32_MAX - 200, INT32_MAX);  // the row's end wraps

        const int32_t depth = bits ? 1 : std::max(layout.byteDepth, 1);
        const int64_t samples = static_cast<int64_t>(std::max(width, 0)) * height;
        const int64_t planeBytes = bits ? (samples + 7) / 8 : samples * depth;
        const int planeCount = facts != nullptr ? facts->colorPlanes : 1;
        const int64_t dstPixels = static_cast<int64_t>(std::max(layout.dstWidth, 1)) * (layout.rect.Y + height) + 48;

        int64_t lengths[6];
        for (int i = 0; i < 4; ++i) lengths[i] = i < planeCount ? planeBytes : Chance(2) ? 0 : Pick(0, 64);
        lengths[4] = facts != nullptr && facts->readsPalette ? (Chance(8) ? Pick(600, 767) : 768) : Pick(0, 32);
        lengths[5] = dstPixels;

        // Faults: each view may be cut short, restricted, or without memory.
        const bool faults = Chance(2);
        bool nullBuffer[6] = {};
        int32_t minIndex[6], maxIndex[6];
        for (int i = 0; i < 6; ++i) {
            if (faults && Chance(6)) lengths[i] = Pick(0, static_cast<int32_t>(lengths[i]));
            minIndex[i] = 0;
            maxIndex[i] = static_cast<int32_t>(lengths[i]) - 1;
            if (faults && Chance(8)) minIndex[i] = Pick(0, static_cast<int32_t>(lengths[i]));
            if (faults && Chance(8)) maxIndex[i] = Pick(-1, static_cast<int32_t>(lengths[i]) - 1);
            if (faults && Chance(10)) maxIndex[i] = static_cast<int32_t>(lengths[i]) + Pick(0, 40);  // beyond memory
            if (faults && Chance(30)) nullBuffer[i] = true;
        }

        // The record first, when it lies in the arena, then the other regions, 4-byte aligned with
        // random gaps (float samples and version words need their alignment). Only a DstPixels
        // placed for it below reaches the record.
        constexpr int64_t kRecordAt = 8192;
        layout.recordOffset = Chance(3) ? -1 : kRecordAt;
        const int64_t regionsStart = kRecordAt + static_cast<int64_t>(sizeof(LiroDecoderJob)) + 192;
        // Room below the version words and planes, for a DstPixels whose first row lands on them.
        int64_t at = regionsStart + 8192;
        auto place = [&](int64_t bytes) {
            at += 4 * Pick(0, 8);
            const int64_t offset = at;
            at += (bytes + 3) / 4 * 4;
            return offset;
        };
        // One plane or the palette may end the arena, so that a read past the view's memory is a
        // read past the allocation, which AddressSanitizer reports.
        const int elementSize[6] = {1, 1, 1, 1, 1, 4};
        const int last = Chance(2) ? Pick(0, std::max(planeCount - 1, 0)) : Chance(4) ? 4 : -1;
        auto placeView = [&](int i) {
            ViewLayout& v = layout.views[i];
            v.offset = place(lengths[i] * elementSize[i]);
            v.length = static_cast<int32_t>(lengths[i]);
            v.minIndex = minIndex[i];
            v.maxIndex = maxIndex[i];
        };
        // Version words: shared or one per view; fresh, or guarded / stale on one view or on all.
        const int cellCount = Chance(4) ? 1 : 6;
        int64_t cells[6];
        for (int c = 0; c < cellCount; ++c) cells[c] = place(4);
        for (int i = 0; i < 6; ++i) layout.views[i].cellOffset = cells[cellCount == 1 ? 0 : i];
        for (int i = 0; i < 6; ++i)
            if (i != last) placeView(i);
        if (last >= 0) {
            placeView(last);
            at = layout.views[last].offset + lengths[last] * elementSize[last];
        }
        layout.arena.resize(static_cast<size_t>(last >= 0 ? at : at + 64));
        for (uint8_t& byte : layout.arena) byte = static_cast<uint8_t>(random_());
        if (floats && Chance(2)) FillPlausibleFloats(layout, planeCount);
        const uint32_t staleWords[] = {kHandleVersion | 1, kHandleVersion | 2, kHandleVersion | 3, kHandleVersion + 8};
        const bool allStale = Chance(12);
        for (int c = 0; c < cellCount; ++c) {
            const uint32_t word = allStale || Chance(10) ? staleWords[Pick(0, 3)] : kHandleVersion;
            std::memcpy(&layout.arena[static_cast<size_t>(cells[c])], &word, 4);
        }

        // DstPixels placed so that the first row's pixels land on something the row reads, or on
        // the record's tail: from DstPixels.Safety.Version on, which the checked loop reads at
        // every write, and past which the record holds no address (a write over an address would
        // send the checked loop anywhere).
        const int overlap = Chance(4) ? Pick(0, 3) : -1;
        ViewLayout& dst = layout.views[5];
        const int64_t firstRowAt = 4 * (static_cast<int64_t>(layout.dstWidth) * layout.rect.Y + layout.rect.X);
        const bool plainGeometry = layout.dstWidth >= 0 && layout.rect.X >= 0 && firstRowAt < 8192;
        const int64_t intoRow = 4 * Pick(0, std::max(width - 1, 0));
        if (plainGeometry && overlap == 0)
            dst.offset = layout.views[Pick(0, planeCount - 1)].offset + 4 * Pick(-8, 8) - firstRowAt;
        if (plainGeometry && overlap == 1) dst.offset = layout.views[4].offset + 4 * Pick(-8, 8) - firstRowAt;
        if (plainGeometry && overlap == 2) dst.offset = layout.views[Pick(0, 5)].cellOffset - firstRowAt - intoRow;
        const int64_t recordTail =
            offsetof(LiroDecoderJob, DstPixels) + offsetof(NativeArrayColor32, Safety) + offsetof(AtomicSafetyHandle, Version);
        if (plainGeometry && overlap == 3 && layout.recordOffset >= 0)
            dst.offset = layout.recordOffset + recordTail + 4 * Pick(0, 3) - firstRowAt;
        else
            dst.offset = std::max(dst.offset, regionsStart);
        dst.length = static_cast<int32_t>(
            std::min<int64_t>(dst.length, (static_cast<int64_t>(layout.arena.size()) - dst.offset) / 4));
        dst.maxIndex = std::min(dst.maxIndex, dst.length + (dst.maxIndex >= dst.length ? 40 : -1));
        for (int i = 0; i < 6; ++i)
            if (nullBuffer[i]) layout.views[i].offset = -1;

        layout.what = "type " + std::to_string(layout.decodeType) + " depth " + std::to_string(layout.byteDepth) +
                      " rect {" + std::to_string(layout.rect.X) + ", " + std::to_string(layout.rect.Y) + ", " +
                      std::to_string(width) + ", " + std::to_string(height) + "} dstWidth " +
                      std::to_string(layout.dstWidth) + " faults " + std::to_string(faults) + " cells " +
                      std::to_string(cellCount) + " overlap " + std::to_string(overlap) + " record " +
                      std::to_string(layout.recordOffset >= 0);
        return layout;
    }

    int32_t Pick(int32_t low, int32_t high) {
        return low >= high ? low : std::uniform_int_distribution<int32_t>(low, high)(random_);
    }
    bool Chance(int oneIn) { return random_() % static_cast<uint32_t>(oneIn) == 0; }

private:
    // Samples in [0, 1] and the specials, rather than random bit patterns (mostly far outside).
    void FillPlausibleFloats(DecoderLayout& layout, int planeCount) {
        const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.0f, 1e-30f, 1e-7f, __builtin_inff(), -__builtin_inff(),
                                  __builtin_nanf(""), 0.99999994f, 0.5f};
        for (int p = 0; p < planeCount; ++p) {
            const ViewLayout& v = layout.views[p];
            for (int64_t i = 0; i + 4 <= v.length; i += 4) {
                const float x = Chance(8) ? specials[Pick(0, 11)] : std::uniform_real_distribution<float>(0.0f, 1.0f)(random_);
                std::memcpy(&layout.arena[static_cast<size_t>(v.offset + i)], &x, 4);
            }
        }
    }

    std::mt19937 random_;
};

}  // namespace liro::test
