#include "Processor.h"

// glibc's header spells its functions' result _Bool, a C type that clang's C++ does not take as
// GCC does (the fuzz targets build the host with clang).
#if defined(__clang__)
#define _Bool bool
#endif
#include <sys/platform/x86.h>
#if defined(__clang__)
#undef _Bool
#endif

namespace liro::host {

// glibc's view: a feature counts when the processor has it and the kernel saves its registers
// (AVX2 needs the YMM state). GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2 masks it, which is how the
// refusal is tested on a machine that has AVX2.
std::string MissingProcessorFeature() {
    if (!CPU_FEATURE_ACTIVE(AVX2)) return "AVX2";
    if (!CPU_FEATURE_ACTIVE(FMA)) return "FMA";
    if (!CPU_FEATURE_ACTIVE(BMI1)) return "BMI1";
    if (!CPU_FEATURE_ACTIVE(BMI2)) return "BMI2";
    if (!CPU_FEATURE_ACTIVE(F16C)) return "F16C";
    if (!CPU_FEATURE_ACTIVE(LZCNT)) return "LZCNT";
    if (!CPU_FEATURE_ACTIVE(MOVBE)) return "MOVBE";
    return "";
}

std::string MissingProcessorFeatureMessage(const std::string& feature) {
    return "this processor lacks " + feature + ", which libliro.so requires";
}

}  // namespace liro::host
