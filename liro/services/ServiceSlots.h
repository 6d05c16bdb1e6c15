// The five host services: their lookup names (exported string constants) and their slots
// (exported writable words, zero until binding stores the resolver's answers).
#pragma once

#include "services/ExportMacros.h"

extern "C" {
// The definitions in ServiceSlots.cpp are const and have no extern of their own, so they get
// external linkage, visibility, section and symbol name from these declarations. Without this
// header there, the names would be local to that file.
LIRO_EXPORTED_STRING extern const char LookupNameAbort[] LIRO_ASM_NAME("vorsa.string.808e8e7f94567b9f878889686ba14eb1");
LIRO_EXPORTED_STRING extern const char LookupNameCheckRead[] LIRO_ASM_NAME("vorsa.string.5fdac9bc0f0e51b39b2048909ba1d96a");
LIRO_EXPORTED_STRING extern const char LookupNameCheckWrite[] LIRO_ASM_NAME("vorsa.string.24f86a5a39a44534313287dd4f71339b");
LIRO_EXPORTED_STRING extern const char LookupNameWorkStealingRange[] LIRO_ASM_NAME("vorsa.string.bc77e56f72475bcb1ba0b4d16fff9cb4");
LIRO_EXPORTED_STRING extern const char LookupNamePatchRanges[] LIRO_ASM_NAME("vorsa.string.574c1030aa82959598669760294b70c3");

// The symbol's name is built from the same LIRO_SERVICE_ macro that initialises the matching
// lookup string, so a service's string and slot change together when that macro is edited.
LIRO_EXPORTED_SLOT extern void* AbortSlot LIRO_ASM_NAME(LIRO_SLOT_NAME(LIRO_SERVICE_ABORT));
LIRO_EXPORTED_SLOT extern void* CheckReadSlot LIRO_ASM_NAME(LIRO_SLOT_NAME(LIRO_SERVICE_CHECK_READ));
LIRO_EXPORTED_SLOT extern void* CheckWriteSlot LIRO_ASM_NAME(LIRO_SLOT_NAME(LIRO_SERVICE_CHECK_WRITE));
LIRO_EXPORTED_SLOT extern void* WorkStealingRangeSlot LIRO_ASM_NAME(LIRO_SLOT_NAME(LIRO_SERVICE_WORK_STEALING_RANGE));
LIRO_EXPORTED_SLOT extern void* PatchRangesSlot LIRO_ASM_NAME(LIRO_SLOT_NAME(LIRO_SERVICE_PATCH_RANGES));
}
