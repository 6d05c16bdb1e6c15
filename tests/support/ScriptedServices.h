// Services a test scripts itself: a resolver that records the names it is asked for, an abort
// that throws the library's report, and range/patch services that play back a list of ranges.
#pragma once

#include <liro/liro.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/LiroError.h"

namespace liro::test {

struct ServiceCalls {
    std::vector<std::string> resolved;                 // lookup names, in the order asked
    int readChecks = 0;                                // calls of the host read service
    int writeChecks = 0;                               // calls of the host write service
    std::vector<std::pair<int32_t, int32_t>> patches;  // (start, count) per patch call
    int rangeRequests = 0;
    std::vector<std::pair<void*, int32_t>> rangeArgs;  // (ranges, jobIndex) per range request
    std::vector<std::pair<void*, void*>> patchArgs;    // (bufferRangePatchData, jobData) per patch call
};

// The scripted services share one process-wide script; a test installs it with ScriptedBinding.
struct ServiceScript {
    // The ranges handed out one after the other; then "no more work" (unless endless).
    std::vector<std::pair<int32_t, int32_t>> ranges;
    bool endless = false;  // keep handing out the last range until stopAfterRequests
    int stopAfterRequests = -1;
    // What the read and write services do; by default they allow the access.
    std::function<void(AtomicSafetyHandle*)> onRead;
    std::function<void(AtomicSafetyHandle*)> onWrite;
    std::function<void(void* jobData, int32_t start, int32_t count)> onPatch;
};

ServiceCalls& Calls();
ServiceScript& Script();
void* ScriptedResolver(const char* lookupName);

}  // namespace liro::test
