// The two job entries: each calls its frame with the host's five arguments unchanged.
#include "Runtime/Jobs/Managed/IJob.h"
#include "Runtime/Jobs/Managed/IJobParallelFor.h"
#include "decode/LiroDecoderJob.h"
#include "mask/LiroAlphaMaskJob.h"
#include "services/ExportMacros.h"

extern "C" {
// The host binds by the asm label, not the C++ name, so the function can be renamed freely but the
// label cannot.
LIRO_EXPORTED void AlphaMaskJobEntry(void* data, void* additionalPtr, void* bufferRangePatchData, void* ranges,
                                     int32_t jobIndex) LIRO_ASM_NAME(LIRO_ALPHA_MASK_JOB_ID);
LIRO_EXPORTED void DecoderJobEntry(void* jobData, void* additionalPtr, void* bufferRangePatchData, void* ranges,
                                   int32_t jobIndex) LIRO_ASM_NAME(LIRO_DECODER_JOB_ID);

// The cast checks nothing: data must point to a LiroAlphaMaskJob, which is handed on by pointer
// without a copy.
void AlphaMaskJobEntry(void* data, void* additionalPtr, void* bufferRangePatchData, void* ranges, int32_t jobIndex) {
    Torvane::Jobs::IJobExtensions::JobStruct<LiroAlphaMaskJob>::Execute(
        static_cast<LiroAlphaMaskJob*>(data), additionalPtr, bufferRangePatchData, ranges, jobIndex);
}

void DecoderJobEntry(void* jobData, void* additionalPtr, void* bufferRangePatchData, void* ranges, int32_t jobIndex) {
    // This record goes to the parallel-for frame, the mask record to the plain job frame; a host
    // that mixed up the two ids would have one record read as the other's type.
    Torvane::Jobs::IJobParallelForExtensions::ParallelForJobStruct<LiroDecoderJob>::Execute(
        static_cast<LiroDecoderJob*>(jobData), additionalPtr, bufferRangePatchData, ranges, jobIndex);
}
}
