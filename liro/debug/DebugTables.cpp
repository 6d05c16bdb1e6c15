// The two job entries' debug tables: which methods each entry lists, their statements, and the
// source documents they lie in. Everything is built during compilation into one constant object;
// the queries only add a table's offset to its address.
//
// Each entry lists its frame (method 0, in document 0) and the sixteen view, safety-test and
// raw-memory operations of documents 1 to 3 that its job reaches:
// - both: the checked reads of byte, float and Color32 elements and the checked write of Color32
//   elements; the float view (Reinterpret<float>, its size test, its construction); the
//   out-of-range report of each element type; the calls of the host's safety services
//   (CheckReadAndThrowNoEarlyOut, CheckWriteAndThrowNoEarlyOut); the raw fill and copy (the message
//   formatter clears its digits and copies its pieces with them);
// - the alpha-mask entry: the checked write of byte elements and get_Length of a byte view
//   (mask rows: their bulk fill covers the whole Length, inversion writes bytes back);
// - the decoder entry, which writes no bytes and fills no rows: the two inline version tests
//   CheckReadAndThrow and CheckWriteAndThrow, which the alpha-mask entry's list leaves folded
//   into its checked reads and writes.
//
// Line and column numbers are the tables' own numbering of each method's statements; they are
// not taken from the C++ files, which move as the code changes. Generic operations list the same
// rows for every element type, as they share one source.
#include "debug/DebugTables.h"

#include "Records.h"

#include "debug/DebugTableBuilder.h"

#ifndef LIRO_SOURCE_ROOT
#error "LIRO_SOURCE_ROOT must be the absolute path of the library's source folder"
#endif

namespace liro::debug {
namespace {

// Document 0 of the alpha-mask entry: the single-run frame.
constexpr StatementRow kJobStructExecuteRows[] = {
    {0, 60, 13, 60, 14},
    {1, 61, 17, 61, 32},
    {14, 62, 13, 62, 14},
};

// Document 0 of the decoder entry: the parallel-for frame's request, patch and index loop.
constexpr StatementRow kParallelForJobStructExecuteRows[] = {
    {0, 33, 13, 33, 14},  {1, 34, 17, 34, 31},  {3, 35, 17, 35, 29},  {5, 36, 17, 36, 29},
    {7, 37, 17, 37, 18},  {8, 38, 21, 38, 85},  {24, 39, 25, 39, 32}, {26, 41, 21, 41, 98},
    {41, 43, 26, 43, 39}, {43, 44, 25, 44, 47}, {51, 43, 48, 43, 51}, {55, 43, 41, 43, 46},
    {61, 49, 13, 49, 14},
};

// Document 1: the view.
constexpr StatementRow kGetLengthRows[] = {
    {0, 110, 20, 110, 21},
    {1, 110, 22, 110, 38},
};
constexpr StatementRow kGetItemRows[] = {
    {0, 131, 13, 131, 14},
    {1, 132, 17, 132, 47},
    {8, 133, 17, 133, 68},
};
constexpr StatementRow kSetItemRows[] = {
    {0, 138, 13, 138, 14},
    {1, 139, 17, 139, 48},
    {8, 140, 17, 140, 67},
};
constexpr StatementRow kFailOutOfRangeErrorRows[] = {
    {0, 251, 9, 251, 10},   {1, 252, 13, 252, 81},   {27, 253, 13, 253, 14}, {28, 254, 17, 256, 112},
    {75, 257, 13, 257, 14}, {76, 259, 13, 259, 96},  {99, 260, 9, 260, 10},
};
constexpr StatementRow kCheckReinterpretSizeRows[] = {
    {0, 271, 9, 271, 10},     {1, 272, 13, 272, 48},    {8, 273, 13, 273, 48},    {15, 274, 13, 274, 52},
    {22, 275, 13, 275, 36},   {29, 276, 13, 276, 43},   {37, 277, 13, 277, 46},   {46, 278, 13, 278, 14},
    {47, 279, 17, 280, 97},   {104, 281, 13, 281, 14},  {105, 282, 13, 282, 46},  {113, 283, 13, 283, 39},
    {122, 284, 13, 284, 14},  {123, 285, 17, 286, 118}, {190, 287, 13, 287, 14},  {191, 288, 9, 288, 10},
};
constexpr StatementRow kReinterpretRows[] = {
    {0, 300, 9, 300, 10},
    {1, 301, 13, 301, 60},
    {14, 302, 13, 302, 53},
};
constexpr StatementRow kInternalReinterpretRows[] = {
    {0, 310, 9, 310, 10},
    {1, 311, 13, 311, 106},
    {16, 312, 13, 312, 46},
    {28, 313, 13, 313, 27},
};

// Document 2: the version tests and the host's safety services.
constexpr StatementRow kCheckReadAndThrowNoEarlyOutRows[] = {
    {0, 141, 13, 141, 60},
    {7, 142, 9, 142, 10},
};
constexpr StatementRow kCheckWriteAndThrowNoEarlyOutRows[] = {
    {0, 147, 13, 147, 61},
    {7, 148, 9, 148, 10},
};
constexpr StatementRow kCheckReadAndThrowRows[] = {
    {0, 160, 13, 160, 47},
    {6, 161, 9, 161, 10},
};
constexpr StatementRow kCheckWriteAndThrowRows[] = {
    {0, 166, 13, 166, 48},
    {6, 167, 9, 167, 10},
};

// Document 3: raw copies and fills.
constexpr StatementRow kMemCpyRows[] = {
    {0, 40, 9, 40, 10}, {1, 41, 13, 41, 37}, {8, 42, 13, 42, 62}, {26, 43, 13, 43, 52}, {44, 44, 13, 44, 54},
};
constexpr StatementRow kMemSetRows[] = {
    {0, 50, 9, 50, 10}, {1, 51, 13, 51, 37}, {8, 52, 13, 52, 62}, {26, 53, 13, 53, 55},
};

#define LIRO_NATIVE_ARRAY "Torvane.Collections.NativeArray"
#define LIRO_SAFETY_HANDLE "Torvane.Collections.LowLevel.Unsafe.AtomicSafetyHandle"
#define LIRO_UNSAFE_UTILITY "Torvane.Collections.LowLevel.Unsafe.UnsafeUtility"

// Every method either entry lists, each described once under its full method name.
struct LibraryMethods {
    DebugMethod JobStructExecute;
    DebugMethod ParallelForJobStructExecute;
    DebugMethod GetItemColor32;
    DebugMethod SetItemColor32;
    DebugMethod GetItemByte;
    DebugMethod SetItemByte;
    DebugMethod GetLengthByte;
    DebugMethod ReinterpretFloat;
    DebugMethod CheckReinterpretSizeFloat;
    DebugMethod InternalReinterpretFloat;
    DebugMethod GetItemFloat;
    DebugMethod FailOutOfRangeErrorByte;
    DebugMethod FailOutOfRangeErrorFloat;
    DebugMethod FailOutOfRangeErrorColor32;
    DebugMethod CheckReadAndThrow;
    DebugMethod CheckReadAndThrowNoEarlyOut;
    DebugMethod CheckWriteAndThrow;
    DebugMethod CheckWriteAndThrowNoEarlyOut;
    DebugMethod MemSet;
    DebugMethod MemCpy;
};

consteval LibraryMethods Methods() {
    return LibraryMethods{
        .JobStructExecute =
            Method("Torvane.Jobs.IJobExtensions.JobStruct<LiroAlphaMaskJob>.Execute", 0, kJobStructExecuteRows),
        .ParallelForJobStructExecute =
            Method("Torvane.Jobs.IJobParallelForExtensions.ParallelForJobStruct<LiroDecoderJob>.Execute", 0,
                   kParallelForJobStructExecuteRows),
        .GetItemColor32 = Method(LIRO_NATIVE_ARRAY "<Color32>.get_Item", 1, kGetItemRows),
        .SetItemColor32 = Method(LIRO_NATIVE_ARRAY "<Color32>.set_Item", 1, kSetItemRows),
        .GetItemByte = Method(LIRO_NATIVE_ARRAY "<byte>.get_Item", 1, kGetItemRows),
        .SetItemByte = Method(LIRO_NATIVE_ARRAY "<byte>.set_Item", 1, kSetItemRows),
        .GetLengthByte = Method(LIRO_NATIVE_ARRAY "<byte>.get_Length", 1, kGetLengthRows),
        .ReinterpretFloat = Method(LIRO_NATIVE_ARRAY "<byte>.Reinterpret<float>", 1, kReinterpretRows),
        .CheckReinterpretSizeFloat =
            Method(LIRO_NATIVE_ARRAY "<byte>.CheckReinterpretSize<float>", 1, kCheckReinterpretSizeRows),
        .InternalReinterpretFloat =
            Method(LIRO_NATIVE_ARRAY "<byte>.InternalReinterpret<float>", 1, kInternalReinterpretRows),
        .GetItemFloat = Method(LIRO_NATIVE_ARRAY "<float>.get_Item", 1, kGetItemRows),
        .FailOutOfRangeErrorByte = Method(LIRO_NATIVE_ARRAY "<byte>.FailOutOfRangeError", 1, kFailOutOfRangeErrorRows),
        .FailOutOfRangeErrorFloat =
            Method(LIRO_NATIVE_ARRAY "<float>.FailOutOfRangeError", 1, kFailOutOfRangeErrorRows),
        .FailOutOfRangeErrorColor32 =
            Method(LIRO_NATIVE_ARRAY "<Color32>.FailOutOfRangeError", 1, kFailOutOfRangeErrorRows),
        .CheckReadAndThrow = Method(LIRO_SAFETY_HANDLE ".CheckReadAndThrow", 2, kCheckReadAndThrowRows),
        .CheckReadAndThrowNoEarlyOut =
            Method(LIRO_SAFETY_HANDLE ".CheckReadAndThrowNoEarlyOut", 2, kCheckReadAndThrowNoEarlyOutRows),
        .CheckWriteAndThrow = Method(LIRO_SAFETY_HANDLE ".CheckWriteAndThrow", 2, kCheckWriteAndThrowRows),
        .CheckWriteAndThrowNoEarlyOut =
            Method(LIRO_SAFETY_HANDLE ".CheckWriteAndThrowNoEarlyOut", 2, kCheckWriteAndThrowNoEarlyOutRows),
        .MemSet = Method(LIRO_UNSAFE_UTILITY ".MemSet", 3, kMemSetRows),
        .MemCpy = Method(LIRO_UNSAFE_UTILITY ".MemCpy", 3, kMemCpyRows),
    };
}

// The documents as built: the real source files below LIRO_SOURCE_ROOT.
#define LIRO_NATIVE_ARRAY_DOCUMENT LIRO_SOURCE_ROOT "/Runtime/Export/NativeArray/NativeArray.h"
#define LIRO_SAFETY_HANDLE_DOCUMENT LIRO_SOURCE_ROOT "/Runtime/Export/Jobs/AtomicSafetyHandle.bindings.cpp"
#define LIRO_UNSAFE_UTILITY_DOCUMENT LIRO_SOURCE_ROOT "/Runtime/Export/Unsafe/UnsafeUtilityPatched.cpp"

consteval DebugEntry AlphaMaskJobEntry() {
    const LibraryMethods m = Methods();
    return DebugEntry{
        LIRO_ALPHA_MASK_JOB_ID,
        {LIRO_SOURCE_ROOT "/Runtime/Jobs/Managed/IJob.h", LIRO_NATIVE_ARRAY_DOCUMENT, LIRO_SAFETY_HANDLE_DOCUMENT,
         LIRO_UNSAFE_UTILITY_DOCUMENT},
        {m.JobStructExecute, m.GetItemColor32, m.SetItemColor32, m.GetItemByte, m.SetItemByte, m.GetLengthByte,
         m.ReinterpretFloat, m.CheckReinterpretSizeFloat, m.InternalReinterpretFloat, m.GetItemFloat,
         m.FailOutOfRangeErrorByte, m.FailOutOfRangeErrorFloat, m.FailOutOfRangeErrorColor32,
         m.CheckReadAndThrowNoEarlyOut, m.CheckWriteAndThrowNoEarlyOut, m.MemSet, m.MemCpy},
    };
}

consteval DebugEntry DecoderJobEntry() {
    const LibraryMethods m = Methods();
    return DebugEntry{
        LIRO_DECODER_JOB_ID,
        {LIRO_SOURCE_ROOT "/Runtime/Jobs/Managed/IJobParallelFor.h", LIRO_NATIVE_ARRAY_DOCUMENT,
         LIRO_SAFETY_HANDLE_DOCUMENT, LIRO_UNSAFE_UTILITY_DOCUMENT},
        {m.ParallelForJobStructExecute, m.GetItemColor32, m.SetItemColor32, m.GetItemByte, m.ReinterpretFloat,
         m.CheckReinterpretSizeFloat, m.InternalReinterpretFloat, m.GetItemFloat, m.FailOutOfRangeErrorByte,
         m.FailOutOfRangeErrorFloat, m.FailOutOfRangeErrorColor32, m.CheckReadAndThrow, m.CheckReadAndThrowNoEarlyOut,
         m.CheckWriteAndThrow, m.CheckWriteAndThrowNoEarlyOut, m.MemSet, m.MemCpy},
    };
}

static_assert(IsWellFormed(AlphaMaskJobEntry()));
static_assert(IsWellFormed(DecoderJobEntry()));

constexpr uint32_t kAlphaMaskJobStatements = StatementCount(AlphaMaskJobEntry());
constexpr uint32_t kDecoderJobStatements = StatementCount(DecoderJobEntry());
static_assert(kAlphaMaskJobStatements == 77, "hosts expect 77 statements in the alpha-mask entry");
static_assert(kDecoderJobStatements == 86, "hosts expect 86 statements in the decoder entry");

// The alpha-mask entry's tables come first, at an even address; the decoder's follow at once.
constexpr DebugLayout kAlphaMaskJobLayout = PlaceTables(AlphaMaskJobEntry(), 0);
constexpr DebugLayout kDecoderJobLayout = PlaceTables(DecoderJobEntry(), kAlphaMaskJobLayout.Size);
// Every path holds the root once, so the root adds four times its length to a path block and
// never changes its parity. The decoder's paths are 11 characters ("ParallelFor") longer than the
// alpha-mask entry's, so exactly one of the two blocks is odd, and either the decoder's own block
// or the alpha-mask entry's tables ahead of it put the decoder's document and statement tables at
// odd addresses, whatever the root.
static_assert(WordTablesBeginOdd(kAlphaMaskJobLayout.Size, kDecoderJobLayout),
              "the decoder entry's document and statement tables must begin at odd addresses");

struct alignas(16) DebugTableImage {
    EntryImage<kAlphaMaskJobLayout.Size> AlphaMaskJob;
    EntryImage<kDecoderJobLayout.Size> DecoderJob;
};
static_assert(__builtin_offsetof(DebugTableImage, DecoderJob) == kAlphaMaskJobLayout.Size,
              "the decoder entry's tables follow the alpha-mask entry's without a gap");

constexpr DebugTableImage kDebugTables{
    BuildEntryImage<kAlphaMaskJobLayout.Size>(AlphaMaskJobEntry(), kAlphaMaskJobLayout),
    BuildEntryImage<kDecoderJobLayout.Size>(DecoderJobEntry(), kDecoderJobLayout),
};

int64_t QueryEntry(const uint8_t* tables, const DebugLayout& layout, uint32_t statementCount, uint32_t kind) {
    constexpr uint32_t kFirstTableKind = 3;
    switch (kind) {
        case 0: return kMethodCount;
        case 1: return kDocumentCount;
        case 2: return statementCount;
        default: break;
    }
    if (kind - kFirstTableKind >= kTableCount) return 0;
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(tables + layout.Offset[kind - kFirstTableKind]));
}

}  // namespace

int64_t QueryAlphaMaskJobTables(uint32_t kind) {
    return QueryEntry(kDebugTables.AlphaMaskJob.Bytes, kAlphaMaskJobLayout, kAlphaMaskJobStatements, kind);
}

int64_t QueryDecoderJobTables(uint32_t kind) {
    return QueryEntry(kDebugTables.DecoderJob.Bytes, kDecoderJobLayout, kDecoderJobStatements, kind);
}

}  // namespace liro::debug
