/*
 * Holds the exported error texts and passes a failure to the host through AbortSlot, which must be
 * bound before the first error is raised.
 */
#include "errors/ErrorReport.h"

#include "services/ServiceSlots.h"

namespace liro {

extern "C" {
const char ExceptionIndexOutOfRange[] =
    "System.IndexOutOfRangeException";
const char ExceptionInvalidOperation[] =
    "System.InvalidOperationException";
const char ExceptionArgumentNull[] =
    "System.ArgumentNullException";
const char MessageDestination[] =
    "destination";
const char MessageSource[] = "source";
const char MessageRestrictedRangeExplanation[] =
    "ReadWriteBuffers are restricted to only read & write the element at the job index. You can use double "
    "buffering strategies to avoid race conditions due to reading & writing in parallel to the same elements "
    "from a job.";
}
// sizeof counts the closing NUL, so 217 characters occupy 218 bytes.
static_assert(sizeof(MessageRestrictedRangeExplanation) == kRestrictedRangeExplanationLength + 1);

void RaiseError(const char* exceptionTypeName, const char* message) {
    reinterpret_cast<LiroAbortFn>(AbortSlot)(exceptionTypeName, message);
    // The function is declared noreturn, so running off its end would be undefined behaviour.
    __builtin_trap();
}

}  // namespace liro
