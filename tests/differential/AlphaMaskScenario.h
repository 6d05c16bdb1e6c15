// Random alpha-mask records over one arena, sound or with one fault, for the tests that hold the
// fast rows against the checked rows. Every byte a run can touch lives in the arena (buffers and
// the views' version words), so buffers can be made to overlap each other or a version word, and
// one comparison of two arenas after their runs covers all of it.
#pragma once

#include <gtest/gtest.h>
#include <liro/liro.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "ScriptedServices.h"

namespace liro::test {

// Runs per case. Under ThreadSanitizer the process's memory grows far faster than the runs (over
// 13 GB at 400 runs per fault, 0.2 GB at 40; a few MB without it), most likely with the errors
// thrown through the library's frames, so there the suites make fewer runs; the job is
// single-threaded and the full count runs in every other build.
#if defined(__SANITIZE_THREAD__)
inline constexpr int kRunsPerCase = 40;
#else
inline constexpr int kRunsPerCase = 400;
#endif

constexpr uint32_t kFreshWord = 8;  // every version word starts here; a handle matching it passes on its own
constexpr int kViewCount = 8;

// The record's views, in a fixed order: 0 alpha, 1..3 slot 1, 4..6 slot 2, 7 pixels.
template <typename Visit>
void ForEachView(LiroAlphaMaskJob& job, Visit&& visit) {
    visit(0, job.AlphaChannel);
    visit(1, job.Mask1Channel);
    visit(2, job.Mask1AlphaBuffer);
    visit(3, job.Mask1AlphaBufferEmpty);
    visit(4, job.Mask2Channel);
    visit(5, job.Mask2AlphaBuffer);
    visit(6, job.Mask2AlphaBufferEmpty);
    visit(7, job.DstPixels);
}

// A record over one arena; the first kViewCount words of the arena are the views' version words.
struct Scenario {
    std::vector<uint8_t> arena;
    LiroAlphaMaskJob job{};
    int denyCall = -1;  // the host call (counted from 0) that the host denies; -1: none
};

// One call of the host's read or write service: which service, the handle's version word (by its
// offset in the arena), Version and HandleTag.
struct HostCall {
    char service = 0;
    ptrdiff_t cell = 0;
    uint32_t version = 0;
    int32_t tag = 0;
    bool operator==(const HostCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const HostCall& call) {
    return out << call.service << " cell " << call.cell << " version " << call.version << " tag " << call.tag;
}

struct Outcome {
    std::vector<uint8_t> arena;
    std::string error;
    std::vector<HostCall> hostCalls;
};

template <typename T>
T* Rebase(T* pointer, const uint8_t* from, uint8_t* to) {
    if (pointer == nullptr) return nullptr;
    return reinterpret_cast<T*>(to + (reinterpret_cast<const uint8_t*>(pointer) - from));
}

// The record moved onto a copy of its arena.
inline LiroAlphaMaskJob CopyOnto(const Scenario& scenario, std::vector<uint8_t>& arena) {
    arena = scenario.arena;
    LiroAlphaMaskJob job = scenario.job;
    ForEachView(job, [&](int, auto& view) {
        view.Buffer = Rebase(view.Buffer, scenario.arena.data(), arena.data());
        view.Safety.VersionCell = Rebase(view.Safety.VersionCell, scenario.arena.data(), arena.data());
    });
    return job;
}

// One run of `execute` on a copy of the scenario's arena, with every host safety call recorded
// and, when the scenario says so, the n-th denied. The services must be bound already.
template <typename Execute>
Outcome Observe(const Scenario& scenario, Execute&& execute) {
    Outcome outcome;
    const LiroAlphaMaskJob job = CopyOnto(scenario, outcome.arena);
    int calls = 0;
    auto hostCall = [&](char service, const AtomicSafetyHandle* handle) {
        const ptrdiff_t cell = reinterpret_cast<const uint8_t*>(handle->VersionCell) - outcome.arena.data();
        outcome.hostCalls.push_back(HostCall{service, cell, handle->Version, handle->HandleTag});
        if (calls++ == scenario.denyCall) throw host::LiroError("System.InvalidOperationException", "denied");
    };
    Script().onRead = [&](AtomicSafetyHandle* handle) { hostCall('R', handle); };
    Script().onWrite = [&](AtomicSafetyHandle* handle) { hostCall('W', handle); };
    try {
        execute(job);
    } catch (const host::LiroError& error) {
        outcome.error = error.TypeName() + ": " + error.Message();
    }
    Script().onRead = nullptr;
    Script().onWrite = nullptr;
    return outcome;
}

enum class Fault {
    None,
    TransparencyCut,
    TransparencyRestricted,
    MaskChannelCut,
    MaskChannelRestricted,
    MaskRowCut,
    FlagsCut,
    PixelsCut,
    PixelsRestricted,
    NullBuffer,
    StaleOneView,
    StaleEveryView,
    HostDeniesNthCall,
    GuardBitOnOneView,
    PixelsOverBuffer,
    VersionWordInPixels,
    MaskRowOverBuffer,
    UnflaggedRowOutsideMask,
    WrappingGeometry,
};
constexpr int kFaultCount = static_cast<int>(Fault::WrappingGeometry) + 1;

inline const char* Name(Fault fault) {
    static const char* const names[] = {
        "none", "transparency cut short", "transparency restricted", "mask channel cut short",
        "mask channel restricted", "mask row cut short", "flags cut short", "pixels cut short",
        "pixels restricted", "null buffer", "stale version on one view", "stale version on every view",
        "host denies the n-th call", "guard bit on one view", "pixels over another buffer",
        "version word inside the pixels", "mask row over another buffer", "unflagged row outside the mask",
        "wrapping geometry",
    };
    return names[static_cast<int>(fault)];
}

class Generator {
public:
    explicit Generator(uint32_t seed) : random_(seed) {}

    int32_t Uniform(int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random_); }
    bool OneIn(int n) { return Uniform(0, n - 1) == 0; }

    Scenario Make(Fault fault) {
        Scenario s;
        s.arena.assign(4 * kViewCount, 0);
        for (int k = 0; k < kViewCount; ++k) StoreWord(s, 4 * k, kFreshWord);
        LiroAlphaMaskJob& job = s.job;
        nullView_ = nullptr;
        // Views the record leaves unused: no memory to speak of, each with its own version word.
        ForEachView(job, [&](int k, auto& view) { view = View<std::remove_pointer_t<decltype(view.Buffer)>>(s, k, 0, 0); });
        const int32_t depth = OneIn(40) ? 3 : std::array<int32_t, 3>{1, 2, 4}[Uniform(0, 2)];
        // Every access asks the host under these faults: narrower rows keep the runs short.
        const bool everyAccessAsks = fault == Fault::StaleEveryView || fault == Fault::HostDeniesNthCall;
        const int32_t width = OneIn(10) ? 0 : OneIn(3) ? Uniform(1, 20) : Uniform(1, everyAccessAsks ? 96 : 700);
        const int32_t height = Uniform(1, 4);
        const int32_t x = OneIn(4) ? Uniform(-20, -1) : Uniform(0, 30);
        const int32_t y = x < 0 ? Uniform(1, 3) : Uniform(0, 3);
        const int32_t dstWidth = std::max(x, 0) + width + Uniform(20, 28);
        job.Rect = Rectangle{x, y, width, height};
        job.DstWidth = dstWidth;
        job.ByteDepth = depth;

        // Placed in this order so that a run reaching past its buffer finds the next one.
        const int32_t pixelCount = (y + height) * dstWidth + 8;
        job.DstPixels = View<Color32>(s, 7, Place(s, 4 * static_cast<size_t>(pixelCount)), pixelCount);
        if (!OneIn(5)) {
            job.HasAlphaChannel = 1;
            const int32_t length = width * height * depth + (depth == 4 ? 0 : Uniform(0, 3));
            job.AlphaChannel = View<uint8_t>(s, 0, Place(s, static_cast<size_t>(length)), length);
        }
        const int slots = Uniform(0, 3);  // bit 0: slot 1, bit 1: slot 2
        if (slots & 1) MakeSlot(s, 1);
        if (slots & 2) MakeSlot(s, 2);
        Apply(s, fault);
        // Now and then a second fault on top, so that faults meet (a null mask row on a row
        // without pixels, a cut buffer and a stale one).
        if (fault != Fault::None && OneIn(8)) Apply(s, static_cast<Fault>(Uniform(1, kFaultCount - 1)));
        Finish(s);
        return s;
    }

    // A sound two-row layer at column 2 of row 1, both slots covering it whole (slot 1 inverted),
    // mask rows 10 bytes longer than the layer's rows; ready to run.
    Scenario Sound(int32_t depth, int32_t width) {
        Scenario s;
        s.arena.assign(4 * kViewCount, 0);
        for (int k = 0; k < kViewCount; ++k) StoreWord(s, 4 * k, kFreshWord);
        LiroAlphaMaskJob& job = s.job;
        ForEachView(job, [&](int k, auto& view) { view = View<std::remove_pointer_t<decltype(view.Buffer)>>(s, k, 0, 0); });
        job.Rect = Rectangle{2, 1, width, 2};
        job.DstWidth = width + 8;
        job.ByteDepth = depth;
        const int32_t pixelCount = 3 * job.DstWidth;
        job.DstPixels = View<Color32>(s, 7, Place(s, 4 * static_cast<size_t>(pixelCount)), pixelCount);
        job.HasAlphaChannel = 1;
        const int32_t samples = 2 * width * depth;
        job.AlphaChannel = View<uint8_t>(s, 0, Place(s, static_cast<size_t>(samples)), samples);
        const Rectangle context{2, 0, width, 0};
        // Mask samples for at least 10 columns, so that context columns may reach past the layer.
        const int32_t maskWidth = std::max(width, 10);
        const int32_t maskSamples = 2 * maskWidth * depth;
        for (const int slot : {1, 2}) {
            const NativeArrayByte channel =
                View<uint8_t>(s, slot == 1 ? 1 : 4, Place(s, static_cast<size_t>(maskSamples)), maskSamples);
            const NativeArrayByte row = View<uint8_t>(s, slot == 1 ? 2 : 5, Place(s, static_cast<size_t>(width + 10)), width + 10);
            const size_t flagsOffset = Place(s, 3);
            std::memset(&s.arena[flagsOffset], 0, 3);
            const NativeArrayByte flags = View<uint8_t>(s, slot == 1 ? 3 : 6, flagsOffset, 3);
            if (slot == 1) {
                job.HasMask1 = 1;
                job.Mask1InvertOnBlend = 1;
                job.Mask1Rect = Rectangle{2, 1, maskWidth, 2};
                job.Mask1ContextRect = context;
                job.Mask1Channel = channel;
                job.Mask1AlphaBuffer = row;
                job.Mask1AlphaBufferEmpty = flags;
                job.Mask1BackgroundColor = 200;
            } else {
                job.HasMask2 = 1;
                job.Mask2Rect = Rectangle{2, 1, maskWidth, 2};
                job.Mask2ContextRect = context;
                job.Mask2Channel = channel;
                job.Mask2AlphaBuffer = row;
                job.Mask2AlphaBufferEmpty = flags;
                job.Mask2BackgroundColor = 100;
            }
        }
        Finish(s);
        return s;
    }

private:
    static void StoreWord(Scenario& s, size_t offset, uint32_t word) { std::memcpy(&s.arena[offset], &word, 4); }

    // Random bytes at a 4-byte boundary after a random gap; returns the offset.
    size_t Place(Scenario& s, size_t size) {
        const size_t offset = (s.arena.size() + static_cast<size_t>(Uniform(0, 12)) + 3) & ~size_t{3};
        s.arena.resize(offset + size + 32);
        for (size_t i = offset; i < s.arena.size(); ++i) s.arena[i] = static_cast<uint8_t>(random_());
        return offset;
    }

    // An unrestricted view; Buffer holds the offset until the arena stops growing.
    template <typename T>
    NativeArray<T> View(Scenario& s, int slot, size_t offset, int32_t length) {
        NativeArray<T> view{};
        view.Buffer = reinterpret_cast<T*>(offset);
        view.Length = length;
        view.MinIndex = 0;
        view.MaxIndex = length - 1;
        view.Safety = AtomicSafetyHandle{reinterpret_cast<const uint32_t*>(size_t{4} * slot), kFreshWord, slot};
        view.HostLabel = slot;
        (void)s;
        return view;
    }

    void MakeSlot(Scenario& s, int slot) {
        LiroAlphaMaskJob& job = s.job;
        const Rectangle& layer = job.Rect;
        const int32_t depth = job.ByteDepth;
        const int32_t left = std::max(layer.X, 0);
        const bool whole = OneIn(3);
        const int32_t columnsStart = whole ? 0 : Uniform(0, layer.Width);
        int32_t columnCount = whole ? layer.Width : Uniform(0, layer.Width - columnsStart);
        // The mask row may be longer than the layer's row; its context columns may reach past the layer's.
        const int32_t rowLength = layer.Width + (OneIn(2) ? 0 : Uniform(1, 40));
        if (OneIn(6)) columnCount = Uniform(0, rowLength - columnsStart);
        Rectangle context{columnsStart + left, Uniform(-5, 5), columnCount, Uniform(-5, 5)};
        Rectangle rect{};
        rect.X = context.X - Uniform(0, 4);
        rect.Width = (context.X - rect.X) + columnCount + Uniform(0, 4);
        rect.Y = layer.Y + Uniform(-2, 2);
        rect.Height = Uniform(1, layer.Height + 2);
        const int32_t channelLength = rect.Width * rect.Height * depth;
        const int32_t flagCount = layer.Y + layer.Height + Uniform(0, 3);
        const NativeArrayByte channel = View<uint8_t>(s, slot == 1 ? 1 : 4, Place(s, static_cast<size_t>(channelLength)), channelLength);
        const NativeArrayByte row = View<uint8_t>(s, slot == 1 ? 2 : 5, Place(s, static_cast<size_t>(rowLength)), rowLength);
        const size_t flagsOffset = Place(s, static_cast<size_t>(flagCount));
        const NativeArrayByte flags = View<uint8_t>(s, slot == 1 ? 3 : 6, flagsOffset, flagCount);
        for (int32_t r = 0; r < flagCount; ++r) {
            const bool outside = r < rect.Y || r >= rect.Y + rect.Height;
            s.arena[flagsOffset + r] = outside || OneIn(6) ? static_cast<uint8_t>(Uniform(1, 255)) : 0;
        }
        const int32_t invert = OneIn(2) ? Uniform(1, 3) : 0;
        const auto background = static_cast<uint8_t>(OneIn(3) ? 255 : Uniform(0, 255));
        if (slot == 1) {
            job.HasMask1 = Uniform(1, 5);
            job.Mask1InvertOnBlend = invert;
            job.Mask1Rect = rect;
            job.Mask1ContextRect = context;
            job.Mask1Channel = channel;
            job.Mask1AlphaBuffer = row;
            job.Mask1AlphaBufferEmpty = flags;
            job.Mask1BackgroundColor = background;
        } else {
            job.HasMask2 = Uniform(1, 5);
            job.Mask2InvertOnBlend = invert;
            job.Mask2Rect = rect;
            job.Mask2ContextRect = context;
            job.Mask2Channel = channel;
            job.Mask2AlphaBuffer = row;
            job.Mask2AlphaBufferEmpty = flags;
            job.Mask2BackgroundColor = background;
        }
    }

    // A view of the record chosen at random among those the run uses.
    NativeArrayByte* PickByteView(LiroAlphaMaskJob& job, bool channels, bool rows, bool flags) {
        std::vector<NativeArrayByte*> views;
        if (channels && job.HasAlphaChannel) views.push_back(&job.AlphaChannel);
        if (job.HasMask1) {
            if (channels) views.push_back(&job.Mask1Channel);
            if (rows) views.push_back(&job.Mask1AlphaBuffer);
            if (flags) views.push_back(&job.Mask1AlphaBufferEmpty);
        }
        if (job.HasMask2) {
            if (channels) views.push_back(&job.Mask2Channel);
            if (rows) views.push_back(&job.Mask2AlphaBuffer);
            if (flags) views.push_back(&job.Mask2AlphaBufferEmpty);
        }
        return views.empty() ? nullptr : views[static_cast<size_t>(Uniform(0, static_cast<int32_t>(views.size()) - 1))];
    }

    template <typename T>
    void Cut(NativeArray<T>& view) {
        if (view.Length <= 0) return;
        view.Length = Uniform(0, view.Length - 1);
        view.MaxIndex = view.Length - 1;
    }

    template <typename T>
    void Restrict(NativeArray<T>& view) {
        if (view.Length <= 0) return;
        view.MinIndex = Uniform(0, view.Length - 1);
        view.MaxIndex = Uniform(view.MinIndex, view.Length - 1);
    }

    // Moves `view` onto bytes of `over`, starting at a random 4-byte boundary inside them, with all
    // of it still inside the arena.
    template <typename T, typename U>
    void MoveOnto(const Scenario& s, NativeArray<T>& view, const NativeArray<U>& over) {
        const auto base = reinterpret_cast<size_t>(over.Buffer);
        const size_t size = static_cast<size_t>(std::max(over.Length, 1)) * sizeof(U);
        const size_t bytes = static_cast<size_t>(std::max(view.Length, 1)) * sizeof(T);
        size_t offset = base + static_cast<size_t>(Uniform(0, static_cast<int32_t>(size) - 1));
        offset = std::min(offset, s.arena.size() - bytes) & ~size_t{3};
        view.Buffer = reinterpret_cast<T*>(offset);
    }

    void Apply(Scenario& s, Fault fault) {
        LiroAlphaMaskJob& job = s.job;
        switch (fault) {
            case Fault::None:
                break;
            case Fault::TransparencyCut:
                if (job.HasAlphaChannel) Cut(job.AlphaChannel);
                break;
            case Fault::TransparencyRestricted:
                if (job.HasAlphaChannel) Restrict(job.AlphaChannel);
                break;
            case Fault::MaskChannelCut:
            case Fault::MaskChannelRestricted:
                if (NativeArrayByte* view = PickByteView(job, true, false, false); view && view != &job.AlphaChannel)
                    fault == Fault::MaskChannelCut ? Cut(*view) : Restrict(*view);
                break;
            case Fault::MaskRowCut:
                if (NativeArrayByte* view = PickByteView(job, false, true, false)) Cut(*view);
                break;
            case Fault::FlagsCut:
                if (NativeArrayByte* view = PickByteView(job, false, false, true)) Cut(*view);
                break;
            case Fault::PixelsCut:
                Cut(job.DstPixels);
                break;
            case Fault::PixelsRestricted:
                Restrict(job.DstPixels);
                break;
            case Fault::NullBuffer:
                if (NativeArrayByte* view = PickByteView(job, true, true, true); view && !OneIn(4))
                    nullView_ = &view->Buffer;
                else
                    nullPixels_ = true;
                break;
            case Fault::StaleOneView: {
                const int slot = Uniform(0, kViewCount - 1);
                ForEachView(job, [&](int k, auto& view) {
                    if (k == slot) view.Safety.Version ^= kFreshWord;
                });
                break;
            }
            case Fault::StaleEveryView:
                ForEachView(job, [&](int, auto& view) { view.Safety.Version ^= kFreshWord; });
                break;
            case Fault::HostDeniesNthCall: {
                // One view asks the host at every access, or all of them do.
                const int slot = OneIn(2) ? -1 : Uniform(0, kViewCount - 1);
                ForEachView(job, [&](int k, auto& view) {
                    if (slot < 0 || k == slot) view.Safety.Version ^= kFreshWord;
                });
                s.denyCall = Uniform(0, OneIn(2) ? 20 : 3000);
                break;
            }
            case Fault::GuardBitOnOneView:
                // Bit 1 makes writes ask the host and lets reads pass; bit 0 the other way round.
                StoreWord(s, 4 * static_cast<size_t>(Uniform(0, kViewCount - 1)), kFreshWord | (OneIn(2) ? 1u : 2u));
                break;
            case Fault::PixelsOverBuffer:
                if (NativeArrayByte* view = PickByteView(job, true, true, true)) MoveOnto(s, *view, job.DstPixels);
                break;
            case Fault::VersionWordInPixels: {
                const int slot = Uniform(0, kViewCount - 1);
                NativeArray<uint8_t> word{};
                MoveOnto(s, word, job.DstPixels);
                ForEachView(job, [&](int k, auto& view) {
                    if (k != slot) return;
                    view.Safety.VersionCell = reinterpret_cast<const uint32_t*>(word.Buffer);
                    view.Safety.Version = kFreshWord;  // matches only once the word is set below
                });
                StoreWord(s, reinterpret_cast<size_t>(word.Buffer), kFreshWord);
                break;
            }
            case Fault::MaskRowOverBuffer:
                if (NativeArrayByte* row = PickByteView(job, false, true, false))
                    if (NativeArrayByte* other = PickByteView(job, true, true, true); other && other != row)
                        MoveOnto(s, *row, *other);
                break;
            case Fault::UnflaggedRowOutsideMask:
                if (NativeArrayByte* flags = PickByteView(job, false, false, true))
                    for (int32_t r = 0; r < flags->Length; ++r)
                        if (OneIn(2)) s.arena[reinterpret_cast<size_t>(flags->Buffer) + r] = 0;
                break;
            case Fault::WrappingGeometry:
                switch (Uniform(0, 3)) {
                    case 0:  // y x DstWidth wraps
                        job.DstWidth = INT32_MAX / 2 + Uniform(0, 1000);
                        break;
                    case 1:  // dstStart + Width wraps: rows without pixels
                        job.Rect.X = INT32_MAX - Uniform(0, job.Rect.Width);
                        break;
                    case 2:  // a negative width
                        job.Rect.Width = -Uniform(1, 1000);
                        break;
                    default:  // Top + Height wraps: no rows at all
                        job.Rect.Y = INT32_MAX - Uniform(0, 2);
                        break;
                }
                break;
        }
    }

    // The arena is complete: offsets become addresses.
    void Finish(Scenario& s) {
        LiroAlphaMaskJob& job = s.job;
        ForEachView(job, [&](int, auto& view) {
            using T = std::remove_pointer_t<decltype(view.Buffer)>;
            view.Buffer = reinterpret_cast<T*>(s.arena.data() + reinterpret_cast<size_t>(view.Buffer));
            view.Safety.VersionCell = reinterpret_cast<const uint32_t*>(
                s.arena.data() + reinterpret_cast<size_t>(view.Safety.VersionCell));
        });
        if (nullView_ != nullptr) *nullView_ = nullptr;
        if (nullPixels_) job.DstPixels.Buffer = nullptr;
        nullView_ = nullptr;
        nullPixels_ = false;
    }

    std::mt19937 random_;
    uint8_t** nullView_ = nullptr;
    bool nullPixels_ = false;
};

inline std::string Describe(const Scenario& s, Fault fault, int trial) {
    const LiroAlphaMaskJob& j = s.job;
    return std::string(Name(fault)) + ", trial " + std::to_string(trial) + ": depth " + std::to_string(j.ByteDepth) +
           ", rect " + std::to_string(j.Rect.X) + "," + std::to_string(j.Rect.Y) + " " + std::to_string(j.Rect.Width) +
           "x" + std::to_string(j.Rect.Height) + ", alpha " + std::to_string(j.HasAlphaChannel) + ", masks " +
           std::to_string(j.HasMask1 != 0) + std::to_string(j.HasMask2 != 0);
}

}  // namespace liro::test
