// libFuzzer target for the whole export, in memory: the reader, the reference host (job system,
// work stealing, mask slots), the library's decoder and alpha-mask jobs, the layer images with and
// without --canvas placement, the PNGs and the manifest. The library is its sources linked in and
// built with the sanitizers (libliro.so is never loaded); nothing is written to disk. What counts
// as a fault is in ExportFuzzCheck.h.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "ExportFuzzCheck.h"
#include "host/JobSystem.h"
#include "host/Library.h"
#include "entry/Binding.h"

extern "C" {
void AlphaMaskJobEntry(void* data, void* additionalPtr, void* bufferRangePatchData, void* ranges, int32_t jobIndex)
    LIRO_ASM_NAME(LIRO_ALPHA_MASK_JOB_ID);
void DecoderJobEntry(void* jobData, void* additionalPtr, void* bufferRangePatchData, void* ranges, int32_t jobIndex)
    LIRO_ASM_NAME(LIRO_DECODER_JOB_ID);
int64_t DebugQuery(int32_t kind, int32_t arg) LIRO_ASM_NAME(LIRO_EXPORT_DEBUG_QUERY);
}

namespace {

// Three workers, so that rows are spread and stolen as in the tool.
struct Host {
    liro::host::Library library{
        liro::host::Library::LinkedEntries{&Initialize, &DecoderJobEntry, &AlphaMaskJobEntry, &DebugQuery}};
    liro::host::JobSystem jobs{3};
    liro::host::LayerDecoder decoder{library, jobs};

    Host() { library.Bind(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Host host;
    const std::string fault = liro::fuzz::ExportFaults(std::span<const uint8_t>(data, size), host.decoder);
    if (!fault.empty()) {
        std::fprintf(stderr, "fault: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
