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
#include "LinkedHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static liro::fuzz::LinkedHost host;
    const std::string fault = liro::fuzz::ExportFaults(std::span<const uint8_t>(data, size), host.decoder);
    if (!fault.empty()) {
        std::fprintf(stderr, "fault: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
