#include "services/ServiceSlots.h"

extern "C" {
const char LookupNameAbort[] = LIRO_SERVICE_ABORT;
const char LookupNameCheckRead[] = LIRO_SERVICE_CHECK_READ;
const char LookupNameCheckWrite[] = LIRO_SERVICE_CHECK_WRITE;
const char LookupNameWorkStealingRange[] = LIRO_SERVICE_WORK_STEALING_RANGE;
const char LookupNamePatchRanges[] = LIRO_SERVICE_PATCH_RANGES;

// Zero-initialised, so they live in .bss and need no code at load time.
void* AbortSlot = nullptr;
void* CheckReadSlot = nullptr;
void* CheckWriteSlot = nullptr;
void* WorkStealingRangeSlot = nullptr;
void* PatchRangesSlot = nullptr;
}
