// The checked reads and writes of libliro.so, reached through RGB rows over views made by hand:
// the range test and its two messages, views that break the host's invariants, views without
// memory, and the version tests that decide when the host's safety services are asked.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TestLibrary.h"

namespace liro::test {
namespace {

const std::string kExplanation =
    "ReadWriteBuffers are restricted to only read & write the element at the job index. You can use double "
    "buffering strategies to avoid race conditions due to reading & writing in parallel to the same elements "
    "from a job.";

std::string Plain(int64_t index, int64_t length) {
    return "Index " + std::to_string(index) + " is out of range of '" + std::to_string(length) + "' Length.";
}
std::string Restricted(int64_t index, int64_t minIndex, int64_t maxIndex) {
    return "Index " + std::to_string(index) + " is out of restricted IJobParallelFor range [" +
           std::to_string(minIndex) + "..." + std::to_string(maxIndex) + "] in ReadWriteBuffer.\n" + kExplanation;
}

NativeArrayByte WithBounds(NativeArrayByte view, int32_t minIndex, int32_t maxIndex) {
    view.MinIndex = minIndex;
    view.MaxIndex = maxIndex;
    return view;
}

// Decodes single RGB pixels on the calling thread with the scripted services. With DstWidth 0,
// layer row i writes pixel Rect.X and reads its samples at plane index i, so one row probes one
// plane index; Rect.X probes one destination index.
class CheckedAccess : public ::testing::Test {
protected:
    CheckedAccess() : pixels_(4, Color32{0, 0, 0, 0}), plane_(16, 0) {
        for (size_t i = 0; i < plane_.size(); ++i) plane_[i] = static_cast<uint8_t>(100 + i);
        job_.Rect = Rectangle{0, 0, 1, 1};
        job_.DstWidth = 0;
        job_.ByteDepth = 1;
        job_.DecodeType = RowDecodeType_Rgb;
        SetPlanes(views_.View(plane_));
        job_.ColorChannel3 = job_.ColorModeData = views_.Empty();
        job_.DstPixels = views_.View(pixels_);
    }

    // The three colour planes share one view (and one safety cell).
    void SetPlanes(const NativeArrayByte& view) { job_.ColorChannel0 = job_.ColorChannel1 = job_.ColorChannel2 = view; }

    // Runs layer rows [first, first + count); the error raised, if any.
    std::optional<host::LiroError> RunRows(int32_t first, int32_t count = 1) {
        Script().ranges = {{first, first + count}};
        Calls().rangeRequests = 0;
        try {
            TestLibrary().DecoderEntry()(&job_, nullptr, nullptr, nullptr, 0);
        } catch (const host::LiroError& error) {
            return error;
        }
        return std::nullopt;
    }
    std::optional<host::LiroError> ProbePlane(int32_t index) { return RunRows(index); }
    std::optional<host::LiroError> ProbeDestination(int32_t index) {
        job_.Rect.X = index;
        return RunRows(0);
    }

    ScriptedBinding binding_;
    ViewFactory views_;
    std::vector<Color32> pixels_;
    std::vector<uint8_t> plane_;
    LiroDecoderJob job_{};
};

struct RangeCase {
    const char* name;
    int32_t length, minIndex, maxIndex;
    int32_t index;
    std::string message;  // empty: the access passes
};

// Views that keep the host's invariants: exactly the two messages and their branches.
const RangeCase kRangeCases[] = {
    {"unrestricted, first", 10, 0, 9, 0, ""},
    {"unrestricted, last", 10, 0, 9, 9, ""},
    {"unrestricted, at Length", 10, 0, 9, 10, Plain(10, 10)},
    {"unrestricted, negative", 10, 0, 9, -1, Plain(-1, 10)},
    {"unrestricted, most negative", 10, 0, 9, INT_MIN, Plain(INT_MIN, 10)},
    {"restricted, lower bound", 10, 3, 5, 3, ""},
    {"restricted, upper bound", 10, 3, 5, 5, ""},
    {"restricted, above the range", 10, 3, 5, 6, Restricted(6, 3, 5)},
    {"restricted, below the range", 10, 3, 5, 2, Restricted(2, 3, 5)},
    {"restricted, negative", 10, 3, 5, -1, Restricted(-1, 3, 5)},
    {"restricted, beyond Length", 10, 3, 5, 12, Plain(12, 10)},
    {"restricted, at Length", 10, 3, 5, 10, Plain(10, 10)},
    {"from 0 yet short of Length counts as restricted", 10, 0, 4, 5, Restricted(5, 0, 4)},
    {"empty view", 0, 0, -1, 0, Plain(0, 0)},
    {"empty view, negative", 0, 0, -1, -1, Plain(-1, 0)},
    {"longest restricted line of a sound view", INT_MAX, 1000000000, 2000000000, INT_MIN,
     Restricted(INT_MIN, 1000000000, 2000000000)},
};

TEST_F(CheckedAccess, PlaneReadsFailExactlyOutsideTheRange) {
    for (const RangeCase& c : kRangeCases) {
        SCOPED_TRACE(c.name);
        // A view larger than its memory is fine here: every index it lets through lies in plane_.
        SetPlanes(WithBounds(views_.View(plane_.data(), c.length), c.minIndex, c.maxIndex));
        const std::optional<host::LiroError> error = ProbePlane(c.index);
        if (c.message.empty()) {
            EXPECT_FALSE(error.has_value()) << error->Message();
            EXPECT_EQ(pixels_[0].r, plane_[c.index]);
            continue;
        }
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->TypeName(), "System.IndexOutOfRangeException");
        EXPECT_EQ(error->Message(), c.message);
        EXPECT_EQ(Calls().readChecks, 0);  // no host service for an index the range test stops
    }
}

TEST_F(CheckedAccess, DestinationAccessesUseTheSameTestForColor32) {
    std::vector<Color32> memory(16);
    for (const RangeCase& c : kRangeCases) {
        if (c.length > 16 && c.message.empty()) continue;
        SCOPED_TRACE(c.name);
        job_.DstPixels = views_.View(memory.data(), c.length);
        job_.DstPixels.MinIndex = c.minIndex;
        job_.DstPixels.MaxIndex = c.maxIndex;
        const std::optional<host::LiroError> error = ProbeDestination(c.index);
        if (c.message.empty()) {
            EXPECT_FALSE(error.has_value()) << error->Message();
            EXPECT_EQ(memory[c.index].r, plane_[0]);
            continue;
        }
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->TypeName(), "System.IndexOutOfRangeException");
        EXPECT_EQ(error->Message(), c.message);
    }
}

// Memory with an inaccessible page on either side, so that an access outside it crashes the
// test even though libliro.so carries no sanitizer.
class GuardedMemory {
public:
    GuardedMemory() : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
        void* mapping = mmap(nullptr, 3 * page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(mapping, MAP_FAILED);
        base_ = static_cast<uint8_t*>(mapping);
        EXPECT_EQ(mprotect(base_ + page_, page_, PROT_READ | PROT_WRITE), 0);
    }
    ~GuardedMemory() { munmap(base_, 3 * page_); }
    GuardedMemory(const GuardedMemory&) = delete;
    GuardedMemory& operator=(const GuardedMemory&) = delete;

    // `bytes` bytes that end where the guard page after them begins.
    uint8_t* AtEnd(size_t bytes) const { return base_ + 2 * page_ - bytes; }
    // `bytes` bytes right after the guard page before them.
    uint8_t* AtStart() const { return base_ + page_; }

private:
    size_t page_;
    uint8_t* base_ = nullptr;
};

struct InvariantCase {
    const char* name;
    int32_t length, minIndex, maxIndex;
    int32_t index;
    std::string message;
};

// MinIndex..MaxIndex reaching outside the memory never lets an access out of it.
const InvariantCase kInvariantCases[] = {
    {"MaxIndex at Length", 8, 0, 8, 8, Plain(8, 8)},
    {"MaxIndex far beyond Length", 8, 0, INT_MAX, 100000, Plain(100000, 8)},
    {"MinIndex below 0", 8, -4, 7, -1, Plain(-1, 8)},
    {"MinIndex at the most negative index", 8, INT_MIN, 7, INT_MIN, Plain(INT_MIN, 8)},
    {"bounds that admit everything", 8, INT_MIN, INT_MAX, 8, Plain(8, 8)},
    {"negative Length", -8, 0, 7, 0, Plain(0, -8)},
    {"widest out-of-range message", INT_MIN, INT_MIN, INT_MAX, INT_MIN, Plain(INT_MIN, INT_MIN)},
    // Outside bounds that break the invariants, the branches are the usual ones.
    {"below a negative MinIndex", 8, -4, 7, -5, Restricted(-5, -4, 7)},
    {"longest restricted line (109 characters), held whole", 8, -2147483647, -1000000000, INT_MIN,
     Restricted(INT_MIN, -2147483647, -1000000000)},
};

TEST_F(CheckedAccess, ReadsOfViewsBreakingTheInvariantsStayInsideTheMemory) {
    for (const InvariantCase& c : kInvariantCases) {
        SCOPED_TRACE(c.name);
        GuardedMemory memory;
        const size_t bytes = c.length > 0 ? static_cast<size_t>(c.length) : 0;
        uint8_t* data = c.minIndex < 0 ? memory.AtStart() : memory.AtEnd(bytes);
        SetPlanes(WithBounds(views_.View(data, c.length), c.minIndex, c.maxIndex));
        const std::optional<host::LiroError> error = ProbePlane(c.index);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->TypeName(), "System.IndexOutOfRangeException");
        EXPECT_EQ(error->Message(), c.message);
    }
}

TEST_F(CheckedAccess, WritesOfViewsBreakingTheInvariantsStayInsideTheMemory) {
    // A row of two pixels starting at the last one: the working-pixel read and the first write
    // pass, the second write is the only access at Length.
    GuardedMemory memory;
    constexpr int32_t kLength = 4;
    Color32* data = reinterpret_cast<Color32*>(memory.AtEnd(kLength * sizeof(Color32)));
    for (int32_t i = 0; i < kLength; ++i) data[i] = Color32{9, 9, 9, 9};
    job_.DstPixels = views_.View(data, kLength);
    job_.DstPixels.MaxIndex = INT_MAX;
    job_.Rect = Rectangle{kLength - 1, 0, 2, 1};
    const std::optional<host::LiroError> error = RunRows(0);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Message(), Plain(kLength, kLength));
    EXPECT_EQ(Calls().writeChecks, 0);
    EXPECT_EQ(data[kLength - 1].r, plane_[0]);  // the pixel before the failing one stays written
    EXPECT_EQ(data[0].r, 9);
}

TEST_F(CheckedAccess, ViewsWithoutMemoryFailTheirFirstAccess) {
    struct Case {
        const char* name;
        bool plane;  // else the destination
        int32_t length;
        std::string typeName, message;
    };
    const Case cases[] = {
        {"plane with a Length", true, 4, "System.ArgumentNullException", "source"},
        {"destination with a Length (the working-pixel read)", false, 4, "System.ArgumentNullException", "source"},
        {"empty plane", true, 0, "System.IndexOutOfRangeException", Plain(0, 0)},
        {"empty destination", false, 0, "System.IndexOutOfRangeException", Plain(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        job_.DstPixels = views_.View(pixels_);
        SetPlanes(views_.View(plane_));
        if (c.plane)
            SetPlanes(views_.View<uint8_t>(nullptr, c.length));
        else
            job_.DstPixels = views_.View<Color32>(nullptr, c.length);
        const std::optional<host::LiroError> error = ProbePlane(0);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->TypeName(), c.typeName);
        EXPECT_EQ(error->Message(), c.message);
        EXPECT_EQ(Calls().readChecks + Calls().writeChecks, 0);
    }
}

// ---- Version tests --------------------------------------------------------------------------

constexpr uint32_t kVersion = 0x5A5A5A58u;  // bits 0..2 clear, as the reference host issues them

struct VersionCase {
    const char* name;
    uint32_t handleVersion;
    uint32_t word;
    bool readAsksHost, writeAsksHost;
};

const VersionCase kVersionCases[] = {
    {"equal", kVersion, kVersion, false, false},
    {"word bit 1 guards writes only", kVersion, kVersion | 2u, false, true},
    {"word bit 0 guards reads only", kVersion, kVersion | 1u, true, false},
    {"word bit 2 takes part in neither", kVersion, kVersion | 4u, false, false},
    {"word bits 0 to 2", kVersion, kVersion | 7u, true, true},
    {"word bit 3 differs", kVersion, kVersion ^ 8u, true, true},
    {"word bit 31 differs", kVersion, kVersion ^ 0x80000000u, true, true},
    {"handle bit 1 never passes a read", kVersion | 2u, kVersion | 2u, true, false},
    {"handle bit 0 never passes a write", kVersion | 1u, kVersion | 1u, false, true},
    {"handle bit 2 passes neither", kVersion | 4u, kVersion | 4u, true, true},
};

TEST_F(CheckedAccess, VersionBitsDecideWhichAccessesAskTheHost) {
    constexpr int32_t kPixels = 3;
    std::vector<Color32> row(kPixels);
    for (const VersionCase& c : kVersionCases) {
        SCOPED_TRACE(c.name);
        // On the destination: one working-pixel read, then one write per pixel.
        job_.DstPixels = views_.View(row);
        job_.DstPixels.Safety.Version = c.handleVersion;
        views_.LastCell().SetWord(c.word);
        SetPlanes(views_.View(plane_));
        job_.Rect = Rectangle{0, 0, kPixels, 1};
        Calls() = ServiceCalls{};
        ASSERT_FALSE(RunRows(0).has_value());
        EXPECT_EQ(Calls().readChecks, c.readAsksHost ? 1 : 0);
        EXPECT_EQ(Calls().writeChecks, c.writeAsksHost ? kPixels : 0);
        EXPECT_EQ(row[kPixels - 1].r, plane_[kPixels - 1]);  // allowed accesses go ahead

        // On the planes: three reads per pixel, no write.
        job_.DstPixels = views_.View(row);
        SetPlanes(views_.View(plane_));
        job_.ColorChannel0.Safety.Version = job_.ColorChannel1.Safety.Version = job_.ColorChannel2.Safety.Version =
            c.handleVersion;
        views_.LastCell().SetWord(c.word);
        Calls() = ServiceCalls{};
        ASSERT_FALSE(RunRows(0).has_value());
        EXPECT_EQ(Calls().readChecks, c.readAsksHost ? 3 * kPixels : 0);
        EXPECT_EQ(Calls().writeChecks, 0);
    }
}

TEST_F(CheckedAccess, TheHostGetsItsOwnCopyOfTheHandle) {
    job_.DstPixels.Safety.HandleTag = 0x7E57;
    views_.LastCell().SetWord(job_.DstPixels.Safety.Version | 1u);  // reads of the destination ask
    std::vector<AtomicSafetyHandle> seen;
    std::vector<const AtomicSafetyHandle*> addresses;
    Script().onRead = [&](AtomicSafetyHandle* handle) {
        seen.push_back(*handle);
        addresses.push_back(handle);
        // Changes to the copy stay with the copy.
        handle->Version = *handle->VersionCell;
        handle->VersionCell = nullptr;
    };
    ASSERT_FALSE(RunRows(0, 2).has_value());
    ASSERT_EQ(seen.size(), 2u);  // one working-pixel read per row
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].VersionCell, job_.DstPixels.Safety.VersionCell);
        EXPECT_EQ(seen[i].Version, job_.DstPixels.Safety.Version);
        EXPECT_EQ(seen[i].HandleTag, 0x7E57);
        EXPECT_NE(addresses[i], &job_.DstPixels.Safety);
    }
}

TEST_F(CheckedAccess, TheVersionWordIsReadAtEveryAccess) {
    constexpr int32_t kPixels = 4;
    std::vector<Color32> row(kPixels);
    job_.DstPixels = views_.View(row);
    host::SafetyCell& cell = views_.LastCell();
    cell.SetWord(job_.DstPixels.Safety.Version | 2u);  // writes ask
    Script().onWrite = [&](AtomicSafetyHandle*) { cell.SetWord(job_.DstPixels.Safety.Version); };
    job_.Rect = Rectangle{0, 0, kPixels, 1};
    ASSERT_FALSE(RunRows(0).has_value());
    EXPECT_EQ(Calls().writeChecks, 1);  // the first write lifted the guard for the rest
    EXPECT_EQ(row[kPixels - 1].r, plane_[kPixels - 1]);
}

TEST_F(CheckedAccess, AServiceThatRaisesStopsTheRowAtThatAccess) {
    constexpr int32_t kPixels = 5;
    std::vector<Color32> row(kPixels, Color32{7, 7, 7, 7});
    job_.DstPixels = views_.View(row);
    views_.LastCell().SetWord(job_.DstPixels.Safety.Version | 2u);
    Script().onWrite = [](AtomicSafetyHandle*) {
        if (Calls().writeChecks == 3) throw host::LiroError("System.InvalidOperationException", "denied");
    };
    job_.Rect = Rectangle{0, 0, kPixels, 1};
    const std::optional<host::LiroError> error = RunRows(0);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Message(), "denied");
    EXPECT_EQ(Calls().writeChecks, 3);
    for (int32_t x = 0; x < kPixels; ++x) EXPECT_EQ(row[x].r, x < 2 ? plane_[x] : 7) << x;
}

}  // namespace
}  // namespace liro::test
