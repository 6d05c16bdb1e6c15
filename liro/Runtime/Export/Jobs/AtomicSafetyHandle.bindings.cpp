#include "checked/AtomicSafetyHandle.h"

#include "services/ServiceSlots.h"

namespace Torvane::Collections::LowLevel::Unsafe::AtomicSafetyHandle {

// The handle arrives by value: the service gets the address of this call's own copy, and whatever
// it does to the copy stays here.
__attribute__((noinline, cold)) void CheckReadAndThrowNoEarlyOutSlow(::AtomicSafetyHandle handle) {
    reinterpret_cast<LiroSafetyCheckFn>(CheckReadSlot)(&handle);
}

__attribute__((noinline, cold)) void CheckWriteAndThrowNoEarlyOutSlow(::AtomicSafetyHandle handle) {
    reinterpret_cast<LiroSafetyCheckFn>(CheckWriteSlot)(&handle);
}

}  // namespace Torvane::Collections::LowLevel::Unsafe::AtomicSafetyHandle
