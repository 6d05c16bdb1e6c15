// The debug queries. The module query answers for the whole library and forwards kinds 1 and 2
// to the entry queries (entries numbered in ascending order of their ids); each entry query
// hands out its entry's counts and table addresses. None of them touches a service slot.
#include "debug/DebugTables.h"
#include "services/ExportMacros.h"

// Kind 0, argument 0: the module's debug word, 2 to the 17th power, for the host to interpret.
static constexpr int64_t kModuleDebugWord = int64_t{1} << 17;

extern "C" {
LIRO_EXPORTED int64_t DebugQuery(int32_t kind, int32_t arg) LIRO_ASM_NAME(LIRO_EXPORT_DEBUG_QUERY);
LIRO_EXPORTED int64_t DebugQueryAlphaMaskJob(uint32_t kind)
    LIRO_ASM_NAME(LIRO_EXPORT_DEBUG_QUERY_ENTRY(LIRO_ALPHA_MASK_JOB_ID));
LIRO_EXPORTED int64_t DebugQueryDecoderJob(uint32_t kind)
    LIRO_ASM_NAME(LIRO_EXPORT_DEBUG_QUERY_ENTRY(LIRO_DECODER_JOB_ID));

int64_t DebugQuery(int32_t kind, int32_t arg) {
    switch (kind) {
        case 0:
            if (arg == 0) return kModuleDebugWord;
            if (arg == 1) return liro::debug::kJobEntryCount;
            return 0;
        case 1: return liro::debug::QueryAlphaMaskJobTables(static_cast<uint32_t>(arg));
        case 2: return liro::debug::QueryDecoderJobTables(static_cast<uint32_t>(arg));
        default: return 0;
    }
}

int64_t DebugQueryAlphaMaskJob(uint32_t kind) { return liro::debug::QueryAlphaMaskJobTables(kind); }
int64_t DebugQueryDecoderJob(uint32_t kind) { return liro::debug::QueryDecoderJobTables(kind); }
}
