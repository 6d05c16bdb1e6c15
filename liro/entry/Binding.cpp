// Binding: every lookup goes through the host's resolver and lands whole, unexamined, in its slot.
// The alpha-mask entry binds abort and the two checks; the decoder entry binds all five.
#include "entry/Binding.h"

#include "services/ServiceSlots.h"

extern "C" {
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
