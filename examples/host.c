/* A complete host of libliro.so in C: it loads the library, binds it to its five services by name,
 * and decodes one 2 x 2 RGB layer with a transparency channel into RGBA pixels on one thread.
 *
 *   cc -std=c11 $(pkg-config --cflags liro) host.c -o host $(pkg-config --libs liro)
 *   ./host "$(pkg-config --variable=liro_library liro)"
 *
 * It prints the four pixels and exits 0, or names what failed and exits 1. The reference host in
 * host/ (liro::host for C++) does the same with a job system and a safety system. */
#include <liro/liro.h>

#include <dlfcn.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>
#include <sys/platform/x86.h>

/* ---- The five services ---------------------------------------------------------------------- */

/* The abort service never returns: it records the error and jumps back to the job's caller. The
 * library's frames hold nothing that needs cleaning up. */
static jmp_buf jobFailed;
static char failure[512];

static void Abort(const char* exceptionTypeName, const char* message) {
    snprintf(failure, sizeof failure, "%s: %s", exceptionTypeName, message);
    longjmp(jobFailed, 1);
}

/* Every view below carries the version its cell holds with no guard bits, so the library's quick
 * test passes and these two are reached only if a handle goes stale: then the access is refused. */
static void CheckRead(LiroAtomicSafetyHandle* handle) {
    (void)handle;
    Abort("System.InvalidOperationException", "the buffer was released");
}

static void CheckWrite(LiroAtomicSafetyHandle* handle) {
    (void)handle;
    Abort("System.InvalidOperationException", "the buffer was released");
}

/* One worker takes all the rows at once: the first call hands out [0, rows), the next says none
 * is left. A host with several workers hands out batches to each. */
typedef struct Rows {
    int32_t count;
    int32_t handedOut;
} Rows;

static uint8_t WorkStealingRange(void* ranges, int32_t jobIndex, int32_t* begin, int32_t* end) {
    (void)jobIndex;
    Rows* rows = (Rows*)ranges;
    if (rows->handedOut) return 0;
    rows->handedOut = 1;
    *begin = 0;
    *end = rows->count;
    return 1;
}

/* The views stay whole: nothing to narrow. */
static void PatchRanges(void* bufferRangePatchData, void* jobData, int32_t startIndex, int32_t count) {
    (void)bufferRangePatchData, (void)jobData, (void)startIndex, (void)count;
}

/* The resolver: the library asks for each service by its lookup name while it is bound. */
static void* Resolve(const char* lookupName) {
    if (strcmp(lookupName, LIRO_SERVICE_ABORT) == 0) return (void*)&Abort;
    if (strcmp(lookupName, LIRO_SERVICE_CHECK_READ) == 0) return (void*)&CheckRead;
    if (strcmp(lookupName, LIRO_SERVICE_CHECK_WRITE) == 0) return (void*)&CheckWrite;
    if (strcmp(lookupName, LIRO_SERVICE_WORK_STEALING_RANGE) == 0) return (void*)&WorkStealingRange;
    if (strcmp(lookupName, LIRO_SERVICE_PATCH_RANGES) == 0) return (void*)&PatchRanges;
    return NULL;
}

/* ---- Views of the host's memory --------------------------------------------------------------- */

static const uint32_t versionCell = 8; /* generation 1, no guard bits */

static LiroAtomicSafetyHandle Handle(void) {
    LiroAtomicSafetyHandle handle = {&versionCell, versionCell, 0};
    return handle;
}

static LiroNativeArrayByte Bytes(const uint8_t* data, int32_t length) {
    LiroNativeArrayByte view = {(uint8_t*)data, length, 0, length - 1, Handle(), 0};
    return view;
}

static LiroNativeArrayColor32 Pixels(LiroColor32* data, int32_t length) {
    LiroNativeArrayColor32 view = {data, length, 0, length - 1, Handle(), 0};
    return view;
}

#define HOST_STRING(x) #x
#define HOST_SONAME(major) "libliro.so." HOST_STRING(major)

int main(int argc, char** argv) {
    /* Without an argument the dynamic loader looks the soname up in its own paths. */
    const char* path = argc > 1 ? argv[1] : HOST_SONAME(LIRO_VERSION_MAJOR);
    if (!CPU_FEATURE_ACTIVE(AVX2)) {
        fprintf(stderr, "host: this processor lacks AVX2, which libliro.so requires\n");
        return 1;
    }
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "host: %s\n", dlerror());
        return 1;
    }
    LiroInitializeFn initialize = (LiroInitializeFn)dlsym(library, LIRO_EXPORT_INITIALIZE);
    LiroJobEntryFn decode = (LiroJobEntryFn)dlsym(library, LIRO_DECODER_JOB_ID);
    LiroJobEntryFn alphaMask = (LiroJobEntryFn)dlsym(library, LIRO_ALPHA_MASK_JOB_ID);
    if (initialize == NULL || decode == NULL || alphaMask == NULL) {
        fprintf(stderr, "host: %s is not libliro.so\n", path);
        return 1;
    }
    initialize(&Resolve);

    /* A 2 x 2 layer at the top left of a 2 x 2 image: one plane per channel, rows top to bottom. */
    static const uint8_t red[] = {255, 0, 0, 10};
    static const uint8_t green[] = {0, 255, 0, 20};
    static const uint8_t blue[] = {0, 0, 255, 30};
    static const uint8_t transparency[] = {255, 255, 128, 0};
    LiroColor32 pixels[4];
    memset(pixels, 0, sizeof pixels);

    LiroDecoderJob job;
    memset(&job, 0, sizeof job);
    job.Rect = (LiroRectangle){0, 0, 2, 2};
    job.DstWidth = 2;
    job.ByteDepth = 1;
    job.DecodeType = LiroRowDecodeType_Rgb;
    job.ColorChannel0 = Bytes(red, 4);
    job.ColorChannel1 = Bytes(green, 4);
    job.ColorChannel2 = Bytes(blue, 4);
    job.ColorChannel3 = Bytes(NULL, 0);
    job.ColorModeData = Bytes(NULL, 0);
    job.DstPixels = Pixels(pixels, 4);

    LiroAlphaMaskJob alpha;
    memset(&alpha, 0, sizeof alpha);
    alpha.Rect = job.Rect;
    alpha.DstWidth = 2;
    alpha.ByteDepth = 1;
    alpha.HasAlphaChannel = 1;
    alpha.AlphaChannel = Bytes(transparency, 4);
    alpha.Mask1Channel = alpha.Mask1AlphaBuffer = alpha.Mask1AlphaBufferEmpty = Bytes(NULL, 0);
    alpha.Mask2Channel = alpha.Mask2AlphaBuffer = alpha.Mask2AlphaBufferEmpty = Bytes(NULL, 0);
    alpha.DstPixels = job.DstPixels;

    if (setjmp(jobFailed) != 0) {
        fprintf(stderr, "host: the job failed: %s\n", failure);
        return 1;
    }
    /* The decoder asks the range service for rows until none is left; on several workers each
     * calls the entry with its own worker index. The alpha-mask job runs once, afterwards. */
    Rows rows = {2, 0};
    decode(&job, NULL, NULL, &rows, 0);
    alphaMask(&alpha, NULL, NULL, NULL, 0);

    for (int i = 0; i < 4; ++i)
        printf("pixel %d: %u %u %u %u\n", i, pixels[i].r, pixels[i].g, pixels[i].b, pixels[i].a);
    dlclose(library);
    return 0;
}
