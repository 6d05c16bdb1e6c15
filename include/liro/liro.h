/*
 * liro: the records, views and services shared between libliro.so and the host that drives it.
 *
 * Everything here is plain data with a fixed layout (System V AMD64). The library is built from
 * these same definitions, so a host that includes this header and the library cannot disagree
 * about where a field lies. C and C++ both read this header. Every name it declares begins with
 * Liro or LIRO_ (C++ also finds the records in namespace liro by their short names), so it sits
 * beside an engine's own Rectangle or Color32.
 *
 * The processor: libliro.so is built for x86-64-v3 (AVX2, FMA, BMI1, BMI2, F16C, LZCNT, MOVBE) and
 * executes those instructions from its first job on; on an older processor it dies with an illegal
 * instruction, perhaps after part of the output is written. Check before loading it, as the
 * reference host and the liro tool do (GCC and Clang: __builtin_cpu_supports("avx2") and the
 * others; glibc: CPU_FEATURE_ACTIVE(AVX2) from <sys/platform/x86.h>), and refuse with
 * "this processor lacks AVX2, which libliro.so requires".
 *
 * The library's file is libliro.so.LIRO_VERSION_MAJOR (its soname); the major version changes
 * whenever a record, a service signature or an exported name changes.
 */
#ifndef LIRO_LIRO_H
#define LIRO_LIRO_H

/* The release these definitions belong to; CMake's project version is read from these lines. */
#define LIRO_VERSION_MAJOR 1
#define LIRO_VERSION_MINOR 0
#define LIRO_VERSION_PATCH 0

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define LIRO_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define LIRO_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* ---- Plain records ------------------------------------------------------------------------ */

/* A rectangle in destination pixels; Bottom is Y + Height. */
typedef struct LiroRectangle {
    int32_t X;
    int32_t Y;
    int32_t Width;
    int32_t Height;
} LiroRectangle;

/* One destination pixel. */
typedef struct LiroColor32 {
    uint8_t r;
    uint8_t g;
    uint8_t b;
    uint8_t a;
} LiroColor32;

/* The host's access control for one buffer. The library reads the word at VersionCell at every
 * access: a read passes on its own when Version == (word & 0xFFFFFFF9), a write when
 * Version == (word & 0xFFFFFFFA); otherwise the host's read or write service decides. */
typedef struct LiroAtomicSafetyHandle {
    const uint32_t* VersionCell;
    uint32_t Version;
    int32_t HandleTag;
} LiroAtomicSafetyHandle;

/* A view of host memory. Element i lies at Buffer + i; the running job may touch the indices
 * MinIndex..MaxIndex. The three element types share one layout. */
#define LIRO_NATIVE_ARRAY_FIELDS(T) \
    T* Buffer;                      \
    int32_t Length;                 \
    int32_t MinIndex;               \
    int32_t MaxIndex;               \
    LiroAtomicSafetyHandle Safety;  \
    int32_t HostLabel;

#ifdef __cplusplus
namespace liro {
template <typename T>
struct NativeArray {
    LIRO_NATIVE_ARRAY_FIELDS(T)
};
}  // namespace liro
typedef liro::NativeArray<uint8_t> LiroNativeArrayByte;
typedef liro::NativeArray<float> LiroNativeArrayFloat;
typedef liro::NativeArray<LiroColor32> LiroNativeArrayColor32;
#else
typedef struct LiroNativeArrayByte { LIRO_NATIVE_ARRAY_FIELDS(uint8_t) } LiroNativeArrayByte;
typedef struct LiroNativeArrayFloat { LIRO_NATIVE_ARRAY_FIELDS(float) } LiroNativeArrayFloat;
typedef struct LiroNativeArrayColor32 { LIRO_NATIVE_ARRAY_FIELDS(LiroColor32) } LiroNativeArrayColor32;
#endif

/* Which row converter the decoder uses for a layer. Any other value decodes nothing. */
typedef enum LiroRowDecodeType {
    LiroRowDecodeType_Rgb32 = 0,
    LiroRowDecodeType_Grayscale32 = 1,
    LiroRowDecodeType_Rgb = 2,
    LiroRowDecodeType_Cmyk = 3,
    LiroRowDecodeType_Bitmap = 4,
    LiroRowDecodeType_Grayscale = 5,
    LiroRowDecodeType_Indexed = 6,
    LiroRowDecodeType_Lab = 7
} LiroRowDecodeType;

/* The decoder job: one parallel index per layer row. The job only writes DstPixels. */
typedef struct LiroDecoderJob {
    LiroRectangle Rect;
    int32_t DstWidth;
    int32_t ByteDepth;
    int32_t DecodeType;
    LiroNativeArrayByte ColorChannel0;
    LiroNativeArrayByte ColorChannel1;
    LiroNativeArrayByte ColorChannel2;
    LiroNativeArrayByte ColorChannel3;
    LiroNativeArrayByte ColorModeData;
    LiroNativeArrayColor32 DstPixels;
} LiroDecoderJob;

/* The alpha-mask job: run once per layer after the decoder, rewrites only alpha bytes. */
typedef struct LiroAlphaMaskJob {
    LiroRectangle Rect;
    int32_t DstWidth;
    int32_t ByteDepth;
    int32_t HasAlphaChannel;
    int32_t HasMask1;
    int32_t Mask1InvertOnBlend;
    LiroRectangle Mask1Rect;
    LiroRectangle Mask1ContextRect;
    int32_t HasMask2;
    int32_t Mask2InvertOnBlend;
    LiroRectangle Mask2Rect;
    LiroRectangle Mask2ContextRect;
    LiroNativeArrayByte AlphaChannel;
    LiroNativeArrayByte Mask1Channel;
    LiroNativeArrayByte Mask1AlphaBuffer;
    LiroNativeArrayByte Mask1AlphaBufferEmpty;
    LiroNativeArrayByte Mask2Channel;
    LiroNativeArrayByte Mask2AlphaBuffer;
    LiroNativeArrayByte Mask2AlphaBufferEmpty;
    LiroNativeArrayColor32 DstPixels;
    uint8_t Mask1BackgroundColor;
    uint8_t Mask2BackgroundColor;
} LiroAlphaMaskJob;

LIRO_STATIC_ASSERT(sizeof(LiroRectangle) == 16, "LiroRectangle is four int32");
LIRO_STATIC_ASSERT(sizeof(LiroColor32) == 4, "LiroColor32 is four bytes");
LIRO_STATIC_ASSERT(sizeof(LiroAtomicSafetyHandle) == 16, "LiroAtomicSafetyHandle layout");
LIRO_STATIC_ASSERT(offsetof(LiroAtomicSafetyHandle, Version) == 8, "LiroAtomicSafetyHandle.Version");
LIRO_STATIC_ASSERT(offsetof(LiroAtomicSafetyHandle, HandleTag) == 12, "LiroAtomicSafetyHandle.HandleTag");
LIRO_STATIC_ASSERT(sizeof(LiroNativeArrayByte) == 48, "NativeArray layout");
LIRO_STATIC_ASSERT(sizeof(LiroNativeArrayFloat) == 48, "NativeArray layout");
LIRO_STATIC_ASSERT(sizeof(LiroNativeArrayColor32) == 48, "NativeArray layout");
LIRO_STATIC_ASSERT(offsetof(LiroNativeArrayByte, Length) == 8, "NativeArray.Length");
LIRO_STATIC_ASSERT(offsetof(LiroNativeArrayByte, MinIndex) == 12, "NativeArray.MinIndex");
LIRO_STATIC_ASSERT(offsetof(LiroNativeArrayByte, MaxIndex) == 16, "NativeArray.MaxIndex");
LIRO_STATIC_ASSERT(offsetof(LiroNativeArrayByte, Safety) == 24, "NativeArray.Safety");
LIRO_STATIC_ASSERT(offsetof(LiroNativeArrayByte, HostLabel) == 40, "NativeArray.HostLabel");
LIRO_STATIC_ASSERT(offsetof(LiroDecoderJob, DstWidth) == 16, "LiroDecoderJob.DstWidth");
LIRO_STATIC_ASSERT(offsetof(LiroDecoderJob, DecodeType) == 24, "LiroDecoderJob.DecodeType");
LIRO_STATIC_ASSERT(offsetof(LiroDecoderJob, ColorChannel0) == 32, "LiroDecoderJob.ColorChannel0");
LIRO_STATIC_ASSERT(offsetof(LiroDecoderJob, ColorModeData) == 224, "LiroDecoderJob.ColorModeData");
LIRO_STATIC_ASSERT(offsetof(LiroDecoderJob, DstPixels) == 272, "LiroDecoderJob.DstPixels");
LIRO_STATIC_ASSERT(sizeof(LiroDecoderJob) == 320, "LiroDecoderJob size");
LIRO_STATIC_ASSERT(offsetof(LiroAlphaMaskJob, Mask1Rect) == 36, "LiroAlphaMaskJob.Mask1Rect");
LIRO_STATIC_ASSERT(offsetof(LiroAlphaMaskJob, HasMask2) == 68, "LiroAlphaMaskJob.HasMask2");
LIRO_STATIC_ASSERT(offsetof(LiroAlphaMaskJob, Mask2ContextRect) == 92, "LiroAlphaMaskJob.Mask2ContextRect");
LIRO_STATIC_ASSERT(offsetof(LiroAlphaMaskJob, AlphaChannel) == 112, "LiroAlphaMaskJob.AlphaChannel");
LIRO_STATIC_ASSERT(offsetof(LiroAlphaMaskJob, DstPixels) == 448, "LiroAlphaMaskJob.DstPixels");
LIRO_STATIC_ASSERT(offsetof(LiroAlphaMaskJob, Mask1BackgroundColor) == 496, "LiroAlphaMaskJob.Mask1BackgroundColor");
LIRO_STATIC_ASSERT(offsetof(LiroAlphaMaskJob, Mask2BackgroundColor) == 497, "LiroAlphaMaskJob.Mask2BackgroundColor");
LIRO_STATIC_ASSERT(sizeof(LiroAlphaMaskJob) == 504, "LiroAlphaMaskJob size");

/* ---- Filling the alpha-mask job: scratch sizes, mask placement, bands ---------------------- */

/* Where a mask slot's samples meet the layer: the record's MaskNRect and MaskNContextRect for a
 * mask whose samples lie at `mask` (mask.Width samples per row), given in the coordinates of the
 * layer's `rect`. The context columns are the mask's columns within the layer's. The job places
 * them from the layer's left edge, taking a negative rect.X as 0; for such a layer both X's are
 * moved right by -rect.X, so that column c still lands on the row's pixel c - rect.X and still
 * reads sample column c - mask.X. */
typedef struct LiroMaskPlacement {
    LiroRectangle MaskRect;
    LiroRectangle ContextRect;
} LiroMaskPlacement;

static inline LiroMaskPlacement LiroPlaceMask(LiroRectangle rect, LiroRectangle mask) {
    const int64_t maskRight = (int64_t)mask.X + mask.Width, rectRight = (int64_t)rect.X + rect.Width;
    const int64_t left = mask.X > rect.X ? mask.X : rect.X;
    const int64_t right = maskRight < rectRight ? maskRight : rectRight;
    const int64_t shift = rect.X < 0 ? -(int64_t)rect.X : 0;
    LiroMaskPlacement placement;
    placement.MaskRect = mask;
    placement.MaskRect.X = (int32_t)(mask.X + shift);
    placement.ContextRect.X = (int32_t)(left + shift);
    placement.ContextRect.Y = rect.Y;
    placement.ContextRect.Width = (int32_t)(right > left ? right - left : 0);
    placement.ContextRect.Height = rect.Height;
    return placement;
}

/* Bytes of a mask slot's row of mask values (MaskNAlphaBuffer): one per pixel of a layer row.
 * The job fills all of it on every row, so a longer buffer only costs time. */
static inline int32_t LiroMaskAlphaBufferLength(LiroRectangle rect) { return rect.Width > 0 ? rect.Width : 0; }

/* Flags of a mask slot (MaskNAlphaBufferEmpty): the job reads them by the row number itself, so
 * they cover every row number from 0 to the layer's bottom. A result above 2147483647 is more
 * than a view can hold. */
static inline int64_t LiroMaskEmptyFlagsLength(LiroRectangle rect) {
    const int64_t bottom = (int64_t)rect.Y + rect.Height;
    return bottom > 0 ? bottom : 0;
}

/* The flag of row number y: 1 when the slot has no samples on it (every value of the row is the
 * background), 0 when the job reads the row's samples. */
static inline uint8_t LiroMaskRowEmpty(LiroMaskPlacement placement, int32_t y) {
    const LiroRectangle mask = placement.MaskRect;
    return (uint8_t)(placement.ContextRect.Width <= 0 || y < mask.Y || (int64_t)y >= (int64_t)mask.Y + mask.Height);
}

/* Fills the `count` flags of a slot (count = LiroMaskEmptyFlagsLength(rect)); row numbers above
 * the layer are never read and are flagged empty. */
static inline void LiroFillMaskEmptyFlags(uint8_t* flags, int64_t count, LiroRectangle rect, LiroMaskPlacement placement) {
    int64_t y;
    for (y = 0; y < count; ++y) flags[y] = y < rect.Y ? 1 : LiroMaskRowEmpty(placement, (int32_t)y);
}

/* The alpha-mask job runs once over a layer's rows, but its rows are independent: a host may run
 * it on disjoint bands of rows at once, each band with its own record. */
/* The record of rows firstRow .. firstRow + rowCount - 1 of the layer of `job`: its Rect those
 * rows, its transparency view starting at the band's first row (allowing the elements the whole
 * view allows, its indices shifted with it), and the band's own rows of mask values, each at least
 * LiroMaskAlphaBufferLength(job->Rect) bytes. The mask rectangles, channels and flags stay the
 * whole layer's: the job places masks by the row number itself. Bands that run at the same time
 * need their own mask value rows; on rows the whole job would run without an error, the bands
 * write the same pixels. */
static inline LiroAlphaMaskJob LiroAlphaMaskBand(const LiroAlphaMaskJob* job, int32_t firstRow, int32_t rowCount,
                                                 LiroNativeArrayByte mask1AlphaBuffer, LiroNativeArrayByte mask2AlphaBuffer) {
    LiroAlphaMaskJob band = *job;
    band.Rect.Y = (int32_t)(uint32_t)((uint32_t)job->Rect.Y + (uint32_t)firstRow);
    band.Rect.Height = rowCount;
    band.Mask1AlphaBuffer = mask1AlphaBuffer;
    band.Mask2AlphaBuffer = mask2AlphaBuffer;
    if (job->HasAlphaChannel) {
        const int64_t length = job->AlphaChannel.Length > 0 ? job->AlphaChannel.Length : 0;
        int64_t offset = (int64_t)firstRow * job->Rect.Width * job->ByteDepth;
        if (offset < 0) offset = 0;
        if (offset > length) offset = length;
        if (offset > 0) {
            const int64_t minIndex = (int64_t)job->AlphaChannel.MinIndex - offset;
            const int64_t maxIndex = (int64_t)job->AlphaChannel.MaxIndex - offset;
            band.AlphaChannel.Buffer = job->AlphaChannel.Buffer + offset;
            band.AlphaChannel.Length = (int32_t)(length - offset);
            band.AlphaChannel.MinIndex = (int32_t)(minIndex < 0 ? 0 : minIndex);
            band.AlphaChannel.MaxIndex = (int32_t)(maxIndex < INT32_MIN ? INT32_MIN : maxIndex);
        }
    }
    return band;
}

/* ---- Host services (System V AMD64, bound by name through the resolver) --------------------- */

/* Raises an error in the host; never returns. Both are NUL-terminated single-byte texts. */
typedef void (*LiroAbortFn)(const char* exceptionTypeName, const char* message);
/* Decides a read or write whose quick version test failed; returns only when it may go ahead. */
typedef void (*LiroSafetyCheckFn)(LiroAtomicSafetyHandle* handleCopy);
/* Hands the calling worker its next range [*begin, *end); false (low byte 0) when none is left. */
typedef uint8_t (*LiroWorkStealingRangeFn)(void* ranges, int32_t jobIndex, int32_t* begin, int32_t* end);
/* May narrow the views of the job record to the range about to run. */
typedef void (*LiroPatchRangesFn)(void* bufferRangePatchData, void* jobData, int32_t startIndex, int32_t count);
/* The host's resolver: returns the address of the host function with the given lookup name. */
typedef void* (*LiroResolverFn)(const char* lookupName);

#define LIRO_SERVICE_ABORT "vorsa_abort"
#define LIRO_SERVICE_CHECK_READ \
    "Torvane.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut_Injected"
#define LIRO_SERVICE_CHECK_WRITE \
    "Torvane.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut_Injected"
#define LIRO_SERVICE_WORK_STEALING_RANGE "Torvane.Jobs.LowLevel.Unsafe.JobsUtility::GetWorkStealingRange"
#define LIRO_SERVICE_PATCH_RANGES "Torvane.Jobs.LowLevel.Unsafe.JobsUtility::PatchBufferMinMaxRanges"

/* ---- Exported names (look these up with dlsym) --------------------------------------------- */

#define LIRO_ALPHA_MASK_JOB_ID "74fd54a175a6821acce1a4873415130a"
#define LIRO_DECODER_JOB_ID "d633ead243343fad75d38126da74220a"

/* void (LiroResolverFn) */
#define LIRO_EXPORT_INITIALIZE "vorsa.initialize"
#define LIRO_EXPORT_INITIALIZE_EXTERNALS(id) "vorsa.initialize.externals." id
#define LIRO_EXPORT_INITIALIZE_STATICS(id) "vorsa.initialize.statics." id
/* int64_t (int32_t kind, int32_t arg) and int64_t (uint32_t kind) */
#define LIRO_EXPORT_DEBUG_QUERY "vorsa.debug_query"
#define LIRO_EXPORT_DEBUG_QUERY_ENTRY(id) "vorsa.debug_query." id
/* The service slots: writable pointer-sized words, zero until bound. */
#define LIRO_SLOT_NAME(lookupName) lookupName "_Ptr"

typedef void (*LiroInitializeFn)(LiroResolverFn resolver);
typedef void (*LiroInitializeStaticsFn)(void);
typedef void (*LiroJobEntryFn)(void* jobData, void* additionalPtr, void* bufferRangePatchData, void* ranges,
                               int32_t jobIndex);
typedef int64_t (*LiroDebugQueryFn)(int32_t kind, int32_t arg);
typedef int64_t (*LiroEntryDebugQueryFn)(uint32_t kind);

/* ---- C++ names ---------------------------------------------------------------------------- */

/* Every name above carries the Liro/LIRO_ prefix, so the header sits beside an engine's own
 * Rectangle or Color32. C++ code also has the records under namespace liro by their short names. */
#ifdef __cplusplus
namespace liro {
using Rectangle = LiroRectangle;
using Color32 = LiroColor32;
using AtomicSafetyHandle = LiroAtomicSafetyHandle;
using NativeArrayByte = LiroNativeArrayByte;
using NativeArrayFloat = LiroNativeArrayFloat;
using NativeArrayColor32 = LiroNativeArrayColor32;
using RowDecodeType = LiroRowDecodeType;
inline constexpr RowDecodeType RowDecodeType_Rgb32 = LiroRowDecodeType_Rgb32;
inline constexpr RowDecodeType RowDecodeType_Grayscale32 = LiroRowDecodeType_Grayscale32;
inline constexpr RowDecodeType RowDecodeType_Rgb = LiroRowDecodeType_Rgb;
inline constexpr RowDecodeType RowDecodeType_Cmyk = LiroRowDecodeType_Cmyk;
inline constexpr RowDecodeType RowDecodeType_Bitmap = LiroRowDecodeType_Bitmap;
inline constexpr RowDecodeType RowDecodeType_Grayscale = LiroRowDecodeType_Grayscale;
inline constexpr RowDecodeType RowDecodeType_Indexed = LiroRowDecodeType_Indexed;
inline constexpr RowDecodeType RowDecodeType_Lab = LiroRowDecodeType_Lab;
}  // namespace liro
#endif

#endif /* LIRO_LIRO_H */
