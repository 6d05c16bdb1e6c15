// Debug queries. The tables are not built yet: every query answers 0.
#include "entry/Export.h"

extern "C" {
LIRO_EXPORTED int64_t DebugQuery(int32_t kind, int32_t arg) LIRO_ASM_NAME(LIRO_EXPORT_DEBUG_QUERY);
LIRO_EXPORTED int64_t DebugQueryAlphaMaskJob(uint32_t kind)
    LIRO_ASM_NAME(LIRO_EXPORT_DEBUG_QUERY_ENTRY(LIRO_ALPHA_MASK_JOB_ID));
LIRO_EXPORTED int64_t DebugQueryDecoderJob(uint32_t kind) LIRO_ASM_NAME(LIRO_EXPORT_DEBUG_QUERY_ENTRY(LIRO_DECODER_JOB_ID));

int64_t DebugQuery(int32_t, int32_t) { return 0; }
int64_t DebugQueryAlphaMaskJob(uint32_t) { return 0; }
int64_t DebugQueryDecoderJob(uint32_t) { return 0; }
}
