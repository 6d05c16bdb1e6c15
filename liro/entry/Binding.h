// The binding functions, for callers inside the library's own build (tests of its sources).
#pragma once

#include "services/ExportMacros.h"

extern "C" {
LIRO_EXPORTED void Initialize(LiroResolverFn resolver) LIRO_ASM_NAME(LIRO_EXPORT_INITIALIZE);
LIRO_EXPORTED void InitializeExternalsAlphaMaskJob(LiroResolverFn resolver)
    LIRO_ASM_NAME(LIRO_EXPORT_INITIALIZE_EXTERNALS(LIRO_ALPHA_MASK_JOB_ID));
LIRO_EXPORTED void InitializeExternalsDecoderJob(LiroResolverFn resolver)
    LIRO_ASM_NAME(LIRO_EXPORT_INITIALIZE_EXTERNALS(LIRO_DECODER_JOB_ID));
LIRO_EXPORTED void InitializeStaticsAlphaMaskJob() LIRO_ASM_NAME(LIRO_EXPORT_INITIALIZE_STATICS(LIRO_ALPHA_MASK_JOB_ID));
LIRO_EXPORTED void InitializeStaticsDecoderJob() LIRO_ASM_NAME(LIRO_EXPORT_INITIALIZE_STATICS(LIRO_DECODER_JOB_ID));
}
