// For tests that link the library's sources (liro_internal, or liro_internal_checked): that copy has
// service slots of its own, apart from libliro.so's. Tests that make it raise bind them to the
// scripted services first, so that an error arrives as a thrown LiroError (catch it with
// CaptureError).
#pragma once

#include "ScriptedServices.h"
#include "TestLibrary.h"
#include "entry/Binding.h"

namespace liro::test {

// Binds the internal copy with a fresh script and call record.
inline void BindInternalCopy() {
    Script() = ServiceScript{};
    Initialize(&ScriptedResolver);
    Calls() = ServiceCalls{};
}

}  // namespace liro::test
