// The alpha-mask job's fast rows against its checked rows, run side by side on identical copies
// of random records: the same bytes everywhere (pixels, mask rows, flags, samples, version words),
// the same error type and message, the same host calls in the same order. Every byte a run can
// touch lives in one arena, so buffers can be made to overlap each other or a version word, and
// one comparison of the arenas covers all of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "InternalBinding.h"
#include "decode/LayerRowGeometry.h"
#include "mask/AlphaMaskFastRow.h"
#include "mask/LiroAlphaMaskJob.h"

namespace liro::test {
namespace {

// With bits 0 and 1 clear in this value, a guard bit can be added on its own (giving 9 or 10), and
// a handle's Version flipped with the same value becomes 0, which no longer matches the word.
constexpr uint32_t kFreshWord = 8;  // every version word starts here; a handle matching it passes on its own
constexpr int kViewCount = 8;

// The record's views, in a fixed order: 0 alpha, 1..3 slot 1, 4..6 slot 2, 7 pixels.
template <typename Visit>
void ForEachView(LiroAlphaMaskJob& job, Visit&& visit) {
    // The visitor has to be generic, because the pixels hold Color32 while the other views hold
    // bytes. The index passed here is also the position of the view's version word, so view 5 owns
    // arena bytes 20 to 23.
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
    // Once the record is finished, its views point into this vector's memory. Moving a Scenario
    // keeps those addresses valid because the vector hands over its storage; a plain copy would
    // still point into the first arena, which is why runs go through CopyOnto.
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
    // Member-wise equality lets two whole call lists be compared in one assertion, order included.
    bool operator==(const HostCall&) const = default;
};

std::ostream& operator<<(std::ostream& out, const HostCall& call) {
    return out << call.service << " cell " << call.cell << " version " << call.version << " tag " << call.tag;
}

// What one run leaves behind. An empty error means that no host error was caught. The arena also
// keeps bytes written before an error, so partial output is compared as well.
struct Outcome {
    std::vector<uint8_t> arena;
    std::string error;
    std::vector<HostCall> hostCalls;
};

template <typename T>
T* Rebase(T* pointer, const uint8_t* from, uint8_t* to) {
    // Null has no offset in the arena and must stay null, otherwise the records with a missing
    // buffer would turn into ordinary ones. Any other pointer keeps its distance from the start:
    // from + 64 becomes to + 64.
    if (pointer == nullptr) return nullptr;
    return reinterpret_cast<T*>(to + (reinterpret_cast<const uint8_t*>(pointer) - from));
}

// The record moved onto a copy of its arena.
LiroAlphaMaskJob CopyOnto(const Scenario& scenario, std::vector<uint8_t>& arena) {
    // The copy comes first, since the new addresses depend on where it lies. From here on the
    // vector must not be resized while the returned record is in use.
    arena = scenario.arena;
    LiroAlphaMaskJob job = scenario.job;
    // Both the data pointer and the version word pointer move. Leaving either behind would let a
    // run touch the scenario's own arena and spoil the next run.
    ForEachView(job, [&](int, auto& view) {
        view.Buffer = Rebase(view.Buffer, scenario.arena.data(), arena.data());
        view.Safety.VersionCell = Rebase(view.Safety.VersionCell, scenario.arena.data(), arena.data());
    });
    return job;
}

// Gives one run its own copy of the arena and hooks the host's read and write services to log
// their calls, then executes the job by the fast or the checked route. The scenario is left
// unchanged, so it can be run again.
Outcome Run(const Scenario& scenario, bool fast) {
    Outcome outcome;
    const LiroAlphaMaskJob job = CopyOnto(scenario, outcome.arena);
    BindInternalCopy();
    int calls = 0;
    auto hostCall = [&](char service, const AtomicSafetyHandle* handle) {
        // An offset is logged instead of an address, because the two runs use different arenas and
        // raw addresses would never compare equal.
        const ptrdiff_t cell = reinterpret_cast<const uint8_t*>(handle->VersionCell) - outcome.arena.data();
        outcome.hostCalls.push_back(HostCall{service, cell, handle->Version, handle->HandleTag});
        // The call is logged before it is denied, so the denied call is the last thing both lists
        // must agree on. With denyCall 0 the first call throws; with -1 no call does, as the count
        // starts at 0.
        if (calls++ == scenario.denyCall) throw host::LiroError("System.InvalidOperationException", "denied");
    };
    Script().onRead = [&](AtomicSafetyHandle* handle) { hostCall('R', handle); };
    Script().onWrite = [&](AtomicSafetyHandle* handle) { hostCall('W', handle); };
    try {
        if (fast)
            Execute(job);
        else
            ExecuteChecked(job);
    } catch (const host::LiroError& error) {
        // Type and message are joined into one string, so a difference in either shows up in a
        // single comparison.
        outcome.error = error.TypeName() + ": " + error.Message();
    }
    // The hooks capture locals of this function by reference and must be gone before it returns.
    Script().onRead = nullptr;
    Script().onWrite = nullptr;
    return outcome;
}

// Rows the fast path would take, planned on the record as it is before the run.
int PlannedRows(const Scenario& scenario, int& rows) {
    // Planning gets its own copy, so it sees the bytes as they were before the run. The result can
    // therefore include rows that a run never reaches because an earlier row failed.
    std::vector<uint8_t> arena;
    const LiroAlphaMaskJob job = CopyOnto(scenario, arena);
    int planned = 0;
    rows = 0;
    // The sum wraps as a 32-bit value: Y = INT32_MAX - 1 with Height 3 gives a negative bottom and
    // the loop counts no rows. As y stays below bottom, the increment itself cannot overflow.
    const int32_t bottom = WrapAdd(job.Rect.Y, job.Rect.Height);
    for (int32_t y = job.Rect.Y; y < bottom; ++y, ++rows) {
        const int32_t dstStart = LayerRowDstStart(job.Rect, job.DstWidth, y);
        const int32_t idxSrc = PlaneRowSourceStart(WrapSub(y, job.Rect.Y), job.Rect.Width, job.ByteDepth);
        mask::AlphaMaskRowPlan plan;
        if (mask::PlanAlphaMaskRow(job, y, dstStart, WrapAdd(dstStart, job.Rect.Width), idxSrc, plan)) ++planned;
    }
    return planned;
}

// The order matters: Name() indexes its table by the enumerator's value, and kFaultCount is taken
// from the last enumerator. A new fault goes in at the same place in both lists.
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

const char* Name(Fault fault) {
    // One entry per enumerator, in the same order, starting with None at index 0.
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

// Builds records from a seeded random stream. While a record is being built its views hold arena
// offsets in their pointer fields, as the arena may still move when it grows; Finish turns them
// into addresses as the last step. The same seed repeats the same records with the same standard
// library, though distributions may draw differently in another one.
class Generator {
public:
    explicit Generator(uint32_t seed) : random_(seed) {}

    // Both ends are included, and low must not exceed high; callers guard against empty views for
    // that reason.
    int32_t Uniform(int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random_); }
    bool OneIn(int n) { return Uniform(0, n - 1) == 0; }

    // The order of steps is fixed: version words, layer geometry, pixels, transparency, mask
    // slots, faults, and finally addresses. MakeSlot reads the layer's rectangle and depth, and
    // the faults need the complete arena but still work on offsets.
    Scenario Make(Fault fault) {
        Scenario s;
        // Eight words of 4 bytes take arena bytes 0 to 31; buffers are placed behind them.
        s.arena.assign(4 * kViewCount, 0);
        for (int k = 0; k < kViewCount; ++k) StoreWord(s, 4 * k, kFreshWord);
        LiroAlphaMaskJob& job = s.job;
        nullView_ = nullptr;
        // Views the record leaves unused: no memory to speak of, each with its own version word.
        ForEachView(job, [&](int k, auto& view) { view = View<std::remove_pointer_t<decltype(view.Buffer)>>(s, k, 0, 0); });
        // Depth 3 turns up now and then as a value outside 1, 2 and 4, to compare the two routes
        // on a depth that the fast rows do not take.
        const int32_t depth = OneIn(40) ? 3 : std::array<int32_t, 3>{1, 2, 4}[Uniform(0, 2)];
        // Every access asks the host under these faults: narrower rows keep the runs short.
        const bool everyAccessAsks = fault == Fault::StaleEveryView || fault == Fault::HostDeniesNthCall;
        // One record in ten has no pixels in its rows, and a third of the rest are at most 20
        // pixels wide, so very short rows appear as often as long ones do not crowd them out.
        const int32_t width = OneIn(10) ? 0 : OneIn(3) ? Uniform(1, 20) : Uniform(1, everyAccessAsks ? 96 : 700);
        const int32_t height = Uniform(1, 4);
        const int32_t x = OneIn(4) ? Uniform(-20, -1) : Uniform(0, 30);
        // A layer that starts left of the surface must not begin in row 0, or its first pixel
        // index would be negative. With x = -20, y = 1 and width 0, dstWidth is at least 20, so y
        // * dstWidth + x is still 0 or more.
        const int32_t y = x < 0 ? Uniform(1, 3) : Uniform(0, 3);
        // At least 20 columns stay free to the right, which also makes up for the most negative x.
        const int32_t dstWidth = std::max(x, 0) + width + Uniform(20, 28);
        job.Rect = Rectangle{x, y, width, height};
        job.DstWidth = dstWidth;
        job.ByteDepth = depth;

        // Placed in this order so that a run reaching past its buffer finds the next one.
        const int32_t pixelCount = (y + height) * dstWidth + 8;
        job.DstPixels = View<Color32>(s, 7, Place(s, 4 * static_cast<size_t>(pixelCount)), pixelCount);
        if (!OneIn(5)) {
            job.HasAlphaChannel = 1;
            // At depth 4 the samples are read as floats, so the length has to stay a multiple of
            // 4: width 10, height 2 gives 80 bytes. At the other depths up to 3 surplus bytes do
            // no harm and vary the length.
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
        // Comes after the faults, since they move and compare offsets, and after the last Place,
        // since that could still reallocate the arena.
        Finish(s);
        return s;
    }

    // A sound two-row layer at column 2 of row 1, both slots covering it whole (slot 1 inverted),
    // mask rows 10 bytes longer than the layer's rows; ready to run.
    Scenario Sound(int32_t depth, int32_t width) {
        // The geometry is fixed by the arguments, while gaps and buffer contents still come from
        // the random stream. Unlike Make, no fault is applied; callers alter the finished record
        // themselves.
        Scenario s;
        s.arena.assign(4 * kViewCount, 0);
        for (int k = 0; k < kViewCount; ++k) StoreWord(s, 4 * k, kFreshWord);
        LiroAlphaMaskJob& job = s.job;
        ForEachView(job, [&](int k, auto& view) { view = View<std::remove_pointer_t<decltype(view.Buffer)>>(s, k, 0, 0); });
        job.Rect = Rectangle{2, 1, width, 2};
        job.DstWidth = width + 8;
        job.ByteDepth = depth;
        // Surface rows 0 to 2, of which the layer covers 1 and 2. For width 40 the surface is 48
        // wide and holds 144 pixels, and the layer's first pixel is 48 + 2 = 50.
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
            // Place fills buffers with random bytes, and a non-zero flag marks a row as empty.
            // Without clearing them the masks would drop out of rows at random. There is one flag
            // per surface row, so the layer's rows use flags 1 and 2.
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
    // memcpy writes the word in the machine's own byte order without treating the byte arena as an
    // array of integers.
    static void StoreWord(Scenario& s, size_t offset, uint32_t word) { std::memcpy(&s.arena[offset], &word, 4); }

    // Random bytes at a 4-byte boundary after a random gap; returns the offset.
    size_t Place(Scenario& s, size_t size) {
        // Rounds up to a multiple of 4, which the pixels, float samples and version words rely on.
        // An arena of 32 bytes with a gap of 5 gives (32 + 5 + 3) & ~3 = 40.
        const size_t offset = (s.arena.size() + static_cast<size_t>(Uniform(0, 12)) + 3) & ~size_t{3};
        // The 32 bytes behind the buffer belong to the arena, so a short overrun lands in memory
        // that the comparison covers instead of outside the vector.
        s.arena.resize(offset + size + 32);
        // The fill starts at the buffer and runs through the spare bytes behind it; bytes of the
        // gap before it stay zero from the resize.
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
        // The permitted range is inclusive. Length 0 gives 0 to -1, a range that admits no index.
        view.MaxIndex = length - 1;
        // The word's position is stored as an offset too, 4 bytes per slot, and the handle starts
        // out matching its word, so no access needs the host until a fault changes one of them.
        view.Safety = AtomicSafetyHandle{reinterpret_cast<const uint32_t*>(size_t{4} * slot), kFreshWord, slot};
        view.HostLabel = slot;
        (void)s;
        return view;
    }

    // Adds one mask with its samples, mask row and empty-row flags. The layer's rectangle and
    // depth must be set already. The mask may cover only part of the layer, yet unless a fault is
    // applied later the lookups it leads to stay inside its buffers.
    void MakeSlot(Scenario& s, int slot) {
        LiroAlphaMaskJob& job = s.job;
        const Rectangle& layer = job.Rect;
        const int32_t depth = job.ByteDepth;
        // Context columns are given in surface coordinates and start at the visible left edge, so
        // a layer at X = -7 counts from column 0.
        const int32_t left = std::max(layer.X, 0);
        const bool whole = OneIn(3);
        const int32_t columnsStart = whole ? 0 : Uniform(0, layer.Width);
        int32_t columnCount = whole ? layer.Width : Uniform(0, layer.Width - columnsStart);
        // The mask row may be longer than the layer's row; its context columns may reach past the layer's.
        const int32_t rowLength = layer.Width + (OneIn(2) ? 0 : Uniform(1, 40));
        // Lets the columns run past the layer but not past the mask row: with Width 10, rowLength
        // 25 and columnsStart 4, up to 21 columns are possible where the layer has only 6 left.
        if (OneIn(6)) columnCount = Uniform(0, rowLength - columnsStart);
        Rectangle context{columnsStart + left, Uniform(-5, 5), columnCount, Uniform(-5, 5)};
        Rectangle rect{};
        rect.X = context.X - Uniform(0, 4);
        // The mask rectangle encloses the context columns on both sides. With context.X = 5,
        // rect.X = 3, 10 columns and 2 spare, Width is 2 + 10 + 2 = 14, which covers columns 3 to
        // 16.
        rect.Width = (context.X - rect.X) + columnCount + Uniform(0, 4);
        // The mask may start above or below the layer and may be shorter, so some layer rows can
        // have no mask samples at all. The flags below have to mark those rows.
        rect.Y = layer.Y + Uniform(-2, 2);
        rect.Height = Uniform(1, layer.Height + 2);
        const int32_t channelLength = rect.Width * rect.Height * depth;
        // Flags are indexed by surface row, not by row within the layer, so the count reaches from
        // row 0 to the layer's last row.
        const int32_t flagCount = layer.Y + layer.Height + Uniform(0, 3);
        const NativeArrayByte channel = View<uint8_t>(s, slot == 1 ? 1 : 4, Place(s, static_cast<size_t>(channelLength)), channelLength);
        const NativeArrayByte row = View<uint8_t>(s, slot == 1 ? 2 : 5, Place(s, static_cast<size_t>(rowLength)), rowLength);
        const size_t flagsOffset = Place(s, static_cast<size_t>(flagCount));
        const NativeArrayByte flags = View<uint8_t>(s, slot == 1 ? 3 : 6, flagsOffset, flagCount);
        for (int32_t r = 0; r < flagCount; ++r) {
            // A row outside the mask must be flagged, because its samples would lie before or
            // behind the channel. Rows inside are flagged one time in six as well, with arbitrary
            // non-zero values, so both routes must agree that more than 1 counts as set.
            const bool outside = r < rect.Y || r >= rect.Y + rect.Height;
            s.arena[flagsOffset + r] = outside || OneIn(6) ? static_cast<uint8_t>(Uniform(1, 255)) : 0;
        }
        // Switches take values above 1 as well, here and in HasMask, so a route that compared with
        // 1 instead of testing for non-zero would give itself away.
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
        // Only features that the record has switched on are candidates, so a fault is not wasted
        // on an idle view. The result points into the job, and null means there was nothing to
        // pick; the caller then leaves the record as it is.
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
        // Empty views are left alone, since Uniform needs a non-empty range. Otherwise the new
        // Length is strictly smaller and MaxIndex follows it; the bytes behind the cut stay in the
        // arena.
        if (view.Length <= 0) return;
        view.Length = Uniform(0, view.Length - 1);
        view.MaxIndex = view.Length - 1;
    }

    template <typename T>
    void Restrict(NativeArray<T>& view) {
        // Length is kept and only the permitted index range shrinks. It always admits at least one
        // index, and by chance it may still be the whole view.
        if (view.Length <= 0) return;
        view.MinIndex = Uniform(0, view.Length - 1);
        view.MaxIndex = Uniform(view.MinIndex, view.Length - 1);
    }

    // Moves `view` onto bytes of `over`, starting at a random 4-byte boundary inside them, with all
    // of it still inside the arena.
    template <typename T, typename U>
    void MoveOnto(const Scenario& s, NativeArray<T>& view, const NativeArray<U>& over) {
        const auto base = reinterpret_cast<size_t>(over.Buffer);
        // An empty view counts as one element, which keeps the random range below valid.
        const size_t size = static_cast<size_t>(std::max(over.Length, 1)) * sizeof(U);
        const size_t bytes = static_cast<size_t>(std::max(view.Length, 1)) * sizeof(T);
        size_t offset = base + static_cast<size_t>(Uniform(0, static_cast<int32_t>(size) - 1));
        // Caps the start so that the moved view ends inside the arena, then rounds down: a start
        // of 73 becomes 72. The view may reach beyond the buffer it was moved onto, over whatever
        // lies next.
        offset = std::min(offset, s.arena.size() - bytes) & ~size_t{3};
        view.Buffer = reinterpret_cast<T*>(offset);
    }

    // Changes the record in place while the views still hold offsets. A fault whose feature is
    // absent from the record changes nothing, so a faulted record can still be sound.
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
                // The pick may fall on the transparency, which has faults of its own; in that case
                // the record stays unchanged.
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
                // The null is only noted here. Written now, it would read as offset 0, and Finish
                // would turn it into the address of the arena's start. Pixels take the fault one
                // time in four, or when no byte view is in use.
                if (NativeArrayByte* view = PickByteView(job, true, true, true); view && !OneIn(4))
                    nullView_ = &view->Buffer;
                else
                    nullPixels_ = true;
                break;
            case Fault::StaleOneView: {
                const int slot = Uniform(0, kViewCount - 1);
                ForEachView(job, [&](int k, auto& view) {
                    // Flipping turns 8 into 0, so the handle no longer matches its word. A second
                    // stale fault on the same view flips it back to matching.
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
                // Half of the limits fall among the first 21 calls and the rest are spread up to
                // 3000, so denials hit both the start of a run and its middle. A run that makes
                // fewer calls is not denied.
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
                // The empty helper view only serves to pick an aligned offset within the pixels.
                // Even at their very end, the spare bytes behind the buffer leave room for the
                // 4-byte word.
                MoveOnto(s, word, job.DstPixels);
                ForEachView(job, [&](int k, auto& view) {
                    if (k != slot) return;
                    view.Safety.VersionCell = reinterpret_cast<const uint32_t*>(word.Buffer);
                    view.Safety.Version = kFreshWord;  // matches only once the word is set below
                });
                // Sets the word so that the handle matches at the start. A pixel written over it
                // during the run can make the handle stale halfway, and both routes must notice
                // that at the same access.
                StoreWord(s, reinterpret_cast<size_t>(word.Buffer), kFreshWord);
                break;
            }
            case Fault::MaskRowOverBuffer:
                // Filling the mask row can now change samples, flags or the other mask row while
                // they are still needed, so the order of reads and writes becomes visible in the
                // result.
                if (NativeArrayByte* row = PickByteView(job, false, true, false))
                    if (NativeArrayByte* other = PickByteView(job, true, true, true); other && other != row)
                        MoveOnto(s, *row, *other);
                break;
            case Fault::UnflaggedRowOutsideMask:
                // Clears about half of the flags. A cleared row inside the mask is simply blended,
                // while one outside it leads to sample positions that do not belong to the mask.
                if (NativeArrayByte* flags = PickByteView(job, false, false, true))
                    for (int32_t r = 0; r < flags->Length; ++r)
                        if (OneIn(2)) s.arena[reinterpret_cast<size_t>(flags->Buffer) + r] = 0;
                break;
            case Fault::WrappingGeometry:
                switch (Uniform(0, 3)) {
                    case 0:  // y x DstWidth wraps
                        // About 2^30, so the product leaves the 32-bit range: 3 * 1073741823 wraps
                        // to -1073741827.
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
        // Must run exactly once per record, after the last Place: a second pass would add the
        // arena's address again, and a later growth would leave the pointers behind.
        LiroAlphaMaskJob& job = s.job;
        ForEachView(job, [&](int, auto& view) {
            using T = std::remove_pointer_t<decltype(view.Buffer)>;
            view.Buffer = reinterpret_cast<T*>(s.arena.data() + reinterpret_cast<size_t>(view.Buffer));
            view.Safety.VersionCell = reinterpret_cast<const uint32_t*>(
                s.arena.data() + reinterpret_cast<size_t>(view.Safety.VersionCell));
        });
        // Nulls go in after the conversion, which would otherwise overwrite them. The notes are
        // then cleared so that the next record starts without them.
        if (nullView_ != nullptr) *nullView_ = nullptr;
        if (nullPixels_) job.DstPixels.Buffer = nullptr;
        nullView_ = nullptr;
        nullPixels_ = false;
    }

    // One stream serves all records of a generator, so repeating trial 57 means generating the
    // ones before it too.
    std::mt19937 random_;
    // Points at the Buffer field inside the record under construction, so it is only meaningful
    // between Apply and Finish on that same record.
    uint8_t** nullView_ = nullptr;
    bool nullPixels_ = false;
};

// Totals over many scenarios. The row figures come from planning, whereas failed and withHostCalls
// are taken from the checked run.
struct Tally {
    int runs = 0, rows = 0, fastRows = 0, failed = 0, withHostCalls = 0;
};

// Runs both routes on separate copies and demands equal errors, host calls and arenas. A failed
// ASSERT leaves only this function, so a caller that wants to stop at the first difference has to
// ask HasFatalFailure.
void ExpectSameOutcome(const Scenario& scenario, Tally& tally, const std::string& label) {
    const Outcome checked = Run(scenario, false);
    const Outcome fast = Run(scenario, true);
    int rows = 0;
    tally.fastRows += PlannedRows(scenario, rows);
    tally.rows += rows;
    ++tally.runs;
    tally.failed += checked.error.empty() ? 0 : 1;
    tally.withHostCalls += checked.hostCalls.empty() ? 0 : 1;
    ASSERT_EQ(fast.error, checked.error) << label;
    ASSERT_EQ(fast.hostCalls, checked.hostCalls) << label;
    // Compared by hand so that a failure reports one offset and two values instead of printing
    // both arenas. The arenas have equal size, being copies of the same one, so mismatch can take
    // a single end.
    if (fast.arena != checked.arena) {
        const auto mismatch = std::mismatch(fast.arena.begin(), fast.arena.end(), checked.arena.begin());
        FAIL() << label << ": first differing byte at arena offset " << (mismatch.first - fast.arena.begin())
               << " (fast " << int{*mismatch.first} << ", checked " << int{*mismatch.second} << ")";
    }
}

// Describes the record as it stands after the faults, so a wrapped or negative rectangle shows up
// here. The fault and trial number tell which record to generate again.
std::string Describe(const Scenario& s, Fault fault, int trial) {
    const LiroAlphaMaskJob& j = s.job;
    return std::string(Name(fault)) + ", trial " + std::to_string(trial) + ": depth " + std::to_string(j.ByteDepth) +
           ", rect " + std::to_string(j.Rect.X) + "," + std::to_string(j.Rect.Y) + " " + std::to_string(j.Rect.Width) +
           "x" + std::to_string(j.Rect.Height) + ", alpha " + std::to_string(j.HasAlphaChannel) + ", masks " +
           std::to_string(j.HasMask1 != 0) + std::to_string(j.HasMask2 != 0);
}

TEST(AlphaMaskFastRows, MatchTheCheckedRowsOnSoundRecords) {
    Generator generator(20261221);
    Tally tally;
    for (int trial = 0; trial < 3000; ++trial) {
        const Scenario scenario = generator.Make(Fault::None);
        ExpectSameOutcome(scenario, tally, Describe(scenario, Fault::None, trial));
        if (HasFatalFailure()) return;
    }
    // Sound records take the fast path on nearly every row (depth 3 and a few odd records do not).
    EXPECT_GT(tally.fastRows, tally.rows * 9 / 10) << tally.fastRows << " of " << tally.rows;
    // Also a check on the generator: if a sound record failed or asked the host, the records meant
    // as a baseline would not be sound.
    EXPECT_EQ(tally.failed, 0);
    EXPECT_EQ(tally.withHostCalls, 0);
}

TEST(AlphaMaskFastRows, MatchTheCheckedRowsUnderEveryFault) {
    // Holds each fault except None; a new enumerator has to be added here by hand to be tested.
    const Fault faults[] = {
        Fault::TransparencyCut,    Fault::TransparencyRestricted, Fault::MaskChannelCut,
        Fault::MaskChannelRestricted, Fault::MaskRowCut,          Fault::FlagsCut,
        Fault::PixelsCut,          Fault::PixelsRestricted,       Fault::NullBuffer,
        Fault::StaleOneView,       Fault::StaleEveryView,         Fault::HostDeniesNthCall,
        Fault::GuardBitOnOneView,  Fault::PixelsOverBuffer,       Fault::VersionWordInPixels,
        Fault::MaskRowOverBuffer,  Fault::UnflaggedRowOutsideMask, Fault::WrappingGeometry,
    };
    for (const Fault fault : faults) {
        // Each fault has its own seed, 1001 for the first, so changing how one fault draws its
        // numbers does not alter the records of the others.
        Generator generator(1000 + static_cast<uint32_t>(fault));
        Tally tally;
        for (int trial = 0; trial < 400; ++trial) {
            const Scenario scenario = generator.Make(fault);
            ExpectSameOutcome(scenario, tally, Describe(scenario, fault, trial));
            if (HasFatalFailure()) return;
        }
        // The fault shows (an error or a host call) in some runs, and fast rows still run in some.
        EXPECT_GT(tally.failed + tally.withHostCalls, 0) << Name(fault);
        // Here the handles are meant to miss their words, so accesses go to the host and no fast
        // row can be demanded.
        if (fault != Fault::StaleEveryView) {
            EXPECT_GT(tally.fastRows, 0) << Name(fault);
        }
        // Puts the share of fast rows into the test report, where a drop can be seen without being
        // a condition of the test.
        RecordProperty(Name(fault), std::to_string(tally.fastRows) + "/" + std::to_string(tally.rows) + " fast rows, " +
                                        std::to_string(tally.failed) + " failed runs");
    }
}

// Records one step away from a sound one, each at a boundary of the pre-check: the rows that it
// must refuse, and the rows that look odd but that it may take.
TEST(AlphaMaskFastRows, PreCheckBoundaries) {
    using Change = void (*)(Scenario&);
    struct Case {
        const char* name;
        int32_t depth, width;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        Change change;
        bool fast;  // the first row takes the fast path
    };
    // Static, so that those lambdas can use it without a capture. The cast is permitted because
    // the word lies in the scenario's own writable arena.
    static auto word = [](const NativeArrayByte& view) -> uint32_t& { return *const_cast<uint32_t*>(view.Safety.VersionCell); };
    // The changes run on a finished record, so they deal in real addresses, not offsets. At depth
    // 1 and width 40 the first row's pixels are 50 to 89, which is why transparency placed at
    // pixel 60 collides with them.
    const Case cases[] = {
        {"sound record", 1, 40, [](Scenario&) {}, true},
        {"sound record at depth 4", 4, 40, [](Scenario&) {}, true},
        {"a row without pixels still builds both mask rows", 2, 0,
         [](Scenario& s) { s.job.Mask1ContextRect.Width = s.job.Mask2ContextRect.Width = 10; }, true},
        {"inverted columns past the pixels, reads of that mask row go to the host", 1, 0,
         [](Scenario& s) {
             // With width 0 the mask row still has 10 bytes, so 10 context columns fit in it
             // although the layer has no pixels.
             s.job.Mask1ContextRect.Width = 10;
             word(s.job.Mask1AlphaBuffer) |= 1;
         },
         false},
        {"the same columns not inverted: only writes, which pass", 1, 0,
         [](Scenario& s) {
             s.job.Mask1ContextRect.Width = 10;
             s.job.Mask1InvertOnBlend = 0;
             word(s.job.Mask1AlphaBuffer) |= 1;
         },
         true},
        {"a mask row without memory on a row without pixels", 1, 0,
         [](Scenario& s) { s.job.Mask2AlphaBuffer.Buffer = nullptr; }, false},
        {"a mask row without memory and of Length 0", 1, 0,
         [](Scenario& s) {
             // With nothing to fill, the missing memory does not matter, in contrast to the case
             // before, where the row has 10 bytes.
             s.job.Mask2AlphaBuffer.Buffer = nullptr;
             s.job.Mask2AlphaBuffer.Length = 0;
             s.job.Mask2AlphaBuffer.MaxIndex = -1;
         },
         true},
        {"a mask row of negative Length fills nothing", 1, 0,
         [](Scenario& s) { s.job.Mask2AlphaBuffer.Length = -3; }, true},
        {"transparency of no whole floats on a row without pixels", 4, 0,
         [](Scenario& s) { s.job.AlphaChannel.Length = 9; }, false},
        {"mask samples of no whole floats on a flagged row: no float view taken", 4, 40,
         [](Scenario& s) {
             // Nine bytes are two floats and one byte over. The flag set is that of surface row 1,
             // the first layer row, which then needs no samples; row 2 stays unflagged and is
             // judged separately.
             s.job.Mask1Channel.Length = 9;
             s.job.Mask1AlphaBufferEmpty.Buffer[1] = 1;
         },
         true},
        {"mask samples of no whole floats on an unflagged row", 4, 40,
         [](Scenario& s) { s.job.Mask1Channel.Length = 9; }, false},
        {"transparency of any Length at depth 1", 1, 40, [](Scenario& s) { s.job.AlphaChannel.Length = 81; }, true},
        {"the empty-row flag behind a guard bit that sends reads to the host", 1, 40,
         [](Scenario& s) { word(s.job.Mask2AlphaBufferEmpty) |= 1; }, false},
        {"pixels behind a guard bit that sends writes to the host", 1, 40,
         [](Scenario& s) { *const_cast<uint32_t*>(s.job.DstPixels.Safety.VersionCell) |= 2; }, false},
        {"both slots on one mask row", 1, 40, [](Scenario& s) { s.job.Mask1AlphaBuffer = s.job.Mask2AlphaBuffer; }, false},
        {"a mask row over its own empty-row flags", 1, 40,
         [](Scenario& s) { s.job.Mask1AlphaBufferEmpty.Buffer = s.job.Mask1AlphaBuffer.Buffer + 5; }, false},
        {"a mask row over its own version word", 1, 40,
         [](Scenario& s) {
             // The word is copied into the row's bytes 8 to 11 before the handle is pointed there,
             // so the handle matches at first and only filling the row would change it.
             std::memcpy(s.job.Mask1AlphaBuffer.Buffer + 8, s.job.Mask1AlphaBuffer.Safety.VersionCell, 4);
             s.job.Mask1AlphaBuffer.Safety.VersionCell = reinterpret_cast<const uint32_t*>(s.job.Mask1AlphaBuffer.Buffer + 8);
         },
         false},
        {"two slots reading one channel", 1, 40, [](Scenario& s) { s.job.Mask1Channel = s.job.Mask2Channel; }, true},
        {"pixels over the transparency", 1, 40,
         [](Scenario& s) { s.job.AlphaChannel.Buffer = reinterpret_cast<uint8_t*>(s.job.DstPixels.Buffer) + 4 * 60; },
         false},
    };
    for (const Case& c : cases) {
        // Reseeding per case gives cases of equal depth and width the same starting record, so the
        // change alone accounts for a different answer.
        Generator generator(5);
        Scenario scenario = generator.Sound(c.depth, c.width);
        c.change(scenario);
        mask::AlphaMaskRowPlan plan;
        const LiroAlphaMaskJob& job = scenario.job;
        const int32_t dstStart = LayerRowDstStart(job.Rect, job.DstWidth, job.Rect.Y);
        EXPECT_EQ(mask::PlanAlphaMaskRow(job, job.Rect.Y, dstStart, WrapAdd(dstStart, job.Rect.Width),
                                         PlaneRowSourceStart(0, job.Rect.Width, job.ByteDepth), plan),
                  c.fast)
            << c.name;
        Tally tally;
        // The plan's answer is not enough: a refused record must still give the same result by
        // both routes, and an accepted one must earn it.
        ExpectSameOutcome(scenario, tally, c.name);
    }
}

// The record itself is host memory the row reads: a row whose pixels or mask rows would overwrite
// it is refused. (Not run: the checked rows would rewrite the views they walk.)
TEST(AlphaMaskFastRows, PreCheckRefusesRowsThatWriteTheRecord) {
    Generator generator(6);
    for (const bool overPixels : {true, false}) {
        // Rows of 200 pixels, so that an aligned record can begin inside the bytes that a row
        // writes.
        Scenario scenario = generator.Sound(1, 200);
        LiroAlphaMaskJob& job = scenario.job;
        uint8_t* written = overPixels ? reinterpret_cast<uint8_t*>(job.DstPixels.Buffer + job.DstWidth + 2)
                                      : job.Mask1AlphaBuffer.Buffer;
        // Rounds the address up to the record's alignment: the negated address masked with
        // alignment - 1 is the distance to go, for example 4 for an address ending in 4 with
        // alignment 8.
        uint8_t* bytes = written + (-reinterpret_cast<uintptr_t>(written) & (alignof(LiroAlphaMaskJob) - 1));
        alignas(LiroAlphaMaskJob) uint8_t place[sizeof(LiroAlphaMaskJob)];
        LiroAlphaMaskJob* record = reinterpret_cast<LiroAlphaMaskJob*>(place);
        std::memcpy(place, &job, sizeof job);
        mask::AlphaMaskRowPlan plan;
        const int32_t dstStart = LayerRowDstStart(job.Rect, job.DstWidth, 1);
        // The control: the same record outside the arena is accepted, so the refusal below can
        // only come from where the record lies.
        ASSERT_TRUE(mask::PlanAlphaMaskRow(*record, 1, dstStart, dstStart + 200, 0, plan));
        // The same record, now lying inside the bytes the row writes (the arena has room behind them).
        ASSERT_LE(bytes + sizeof job, scenario.arena.data() + scenario.arena.size());
        record = reinterpret_cast<LiroAlphaMaskJob*>(bytes);
        // Copied from the outside copy with its views unchanged, so they still describe the same
        // buffers, one of which now contains the record itself.
        std::memcpy(static_cast<void*>(record), place, sizeof job);
        EXPECT_FALSE(mask::PlanAlphaMaskRow(*record, 1, dstStart, dstStart + 200, 0, plan)) << overPixels;
    }
}

}  // namespace
}  // namespace liro::test
