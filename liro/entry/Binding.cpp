// Binding: every lookup goes through the host's resolver and lands whole, unexamined, in its slot.
// The alpha-mask entry binds abort and the two checks; the decoder entry binds all five.
#include "entry/ServiceSlots.h"

extern "C" {
LIRO_EXPORTED void InitializeExternalsAlphaMaskJob(LiroResolverFn resolver)
    LIRO_ASM_NAME(LIRO_EXPORT_INITIALIZE_EXTERNALS(LIRO_ALPHA_MASK_JOB_ID));
LIRO_EXPORTED void InitializeExternalsDecoderJob(LiroResolverFn resolver)
    LIRO_ASM_NAME(LIRO_EXPORT_INITIALIZE_EXTERNALS(LIRO_DECODER_JOB_ID));
LIRO_EXPORTED void InitializeStaticsAlphaMaskJob() LIRO_ASM_NAME(LIRO_EXPORT_INITIALIZE_STATICS(LIRO_ALPHA_MASK_JOB_ID));
LIRO_EXPORTED void InitializeStaticsDecoderJob() LIRO_ASM_NAME(LIRO_EXPORT_INITIALIZE_STATICS(LIRO_DECODER_JOB_ID));
LIRO_EXPORTED void Initialize(LiroResolverFn resolver) LIRO_ASM_NAME(LIRO_EXPORT_INITIALIZE);

void InitializeExternalsAlphaMaskJob(LiroResolverFn resolver) {
    AbortSlot = resolver(LookupNameAbort);
    CheckReadSlot = resolver(LookupNameCheckRead);
    CheckWriteSlot = resolver(LookupNameCheckWrite);
}

void InitializeExternalsDecoderJob(LiroResolverFn resolver) {
    AbortSlot = resolver(LookupNameAbort);
    CheckReadSlot = resolver(LookupNameCheckRead);
    CheckWriteSlot = resolver(LookupNameCheckWrite);
    WorkStealingRangeSlot = resolver(LookupNameWorkStealingRange);
    PatchRangesSlot = resolver(LookupNamePatchRanges);
}

// The jobs have no static data to set up.
void InitializeStaticsAlphaMaskJob() {}
void InitializeStaticsDecoderJob() {}

void Initialize(LiroResolverFn resolver) {
    InitializeExternalsAlphaMaskJob(resolver);
    InitializeExternalsDecoderJob(resolver);
    InitializeStaticsAlphaMaskJob();
    InitializeStaticsDecoderJob();
}
}
