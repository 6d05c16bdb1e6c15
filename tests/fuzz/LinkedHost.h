// The reference host bound to the library's sources linked into a fuzz target (libliro.so is
// never loaded), with three workers so that rows are spread and stolen as in the tool.
#pragma once

#include <cstdint>

#include "entry/Binding.h"
#include "host/JobSystem.h"
#include "host/LayerDecoder.h"
#include "host/Library.h"

extern "C" {
void AlphaMaskJobEntry(void* data, void* additionalPtr, void* bufferRangePatchData, void* ranges, int32_t jobIndex)
    LIRO_ASM_NAME(LIRO_ALPHA_MASK_JOB_ID);
void DecoderJobEntry(void* jobData, void* additionalPtr, void* bufferRangePatchData, void* ranges, int32_t jobIndex)
    LIRO_ASM_NAME(LIRO_DECODER_JOB_ID);
int64_t DebugQuery(int32_t kind, int32_t arg) LIRO_ASM_NAME(LIRO_EXPORT_DEBUG_QUERY);
}

namespace liro::fuzz {

struct LinkedHost {
    host::Library library{host::Library::LinkedEntries{&Initialize, &DecoderJobEntry, &AlphaMaskJobEntry, &DebugQuery}};
    host::JobSystem jobs{3};
    host::LayerDecoder decoder{library, jobs};

    LinkedHost() { library.Bind(); }
};

}  // namespace liro::fuzz
