#include "ScriptedServices.h"

#include <cstring>

namespace liro::test {
namespace {

[[noreturn]] void ScriptedAbort(const char* typeName, const char* message) { throw host::LiroError(typeName, message); }

void ScriptedRead(AtomicSafetyHandle* handle) {
    ++Calls().readChecks;
    if (Script().onRead) Script().onRead(handle);
}

void ScriptedWrite(AtomicSafetyHandle* handle) {
    ++Calls().writeChecks;
    if (Script().onWrite) Script().onWrite(handle);
}

uint8_t ScriptedRange(void* ranges, int32_t jobIndex, int32_t* begin, int32_t* end) {
    ServiceScript& script = Script();
    Calls().rangeArgs.emplace_back(ranges, jobIndex);
    const int request = Calls().rangeRequests++;
    if (script.stopAfterRequests >= 0 && request >= script.stopAfterRequests) return 0;
    if (script.ranges.empty()) return 0;
    if (static_cast<size_t>(request) >= script.ranges.size() && !script.endless) return 0;
    const auto& range = script.ranges[std::min<size_t>(request, script.ranges.size() - 1)];
    *begin = range.first;
    *end = range.second;
    return 1;
}

void ScriptedPatch(void* bufferRangePatchData, void* jobData, int32_t start, int32_t count) {
    Calls().patches.emplace_back(start, count);
    Calls().patchArgs.emplace_back(bufferRangePatchData, jobData);
    if (Script().onPatch) Script().onPatch(jobData, start, count);
}

}  // namespace

ServiceCalls& Calls() {
    static ServiceCalls calls;
    return calls;
}

ServiceScript& Script() {
    static ServiceScript script;
    return script;
}

void* ScriptedResolver(const char* lookupName) {
    Calls().resolved.emplace_back(lookupName);
    if (std::strcmp(lookupName, LIRO_SERVICE_ABORT) == 0) return reinterpret_cast<void*>(&ScriptedAbort);
    if (std::strcmp(lookupName, LIRO_SERVICE_CHECK_READ) == 0) return reinterpret_cast<void*>(&ScriptedRead);
    if (std::strcmp(lookupName, LIRO_SERVICE_CHECK_WRITE) == 0) return reinterpret_cast<void*>(&ScriptedWrite);
    if (std::strcmp(lookupName, LIRO_SERVICE_WORK_STEALING_RANGE) == 0) return reinterpret_cast<void*>(&ScriptedRange);
    if (std::strcmp(lookupName, LIRO_SERVICE_PATCH_RANGES) == 0) return reinterpret_cast<void*>(&ScriptedPatch);
    return nullptr;
}

}  // namespace liro::test
