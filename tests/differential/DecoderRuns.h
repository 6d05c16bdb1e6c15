// One run of a random decoder layout, by libliro.so (the build that ships, fast paths on) or by
// the static copy built with the checked loops alone, with every host safety call recorded in
// order and, when asked, the n-th call denied. The result is everything a host can observe: the
// arena's bytes afterwards, the error raised, and the calls.
#pragma once

#include <gtest/gtest.h>
#include <liro/liro.h>

#include <ostream>
#include <string>
#include <vector>

#include "InternalBinding.h"
#include "RandomDecoderRecord.h"
#include "TestLibrary.h"
#include "decode/LiroDecoderJob.h"

namespace liro::test {

struct ObservedRun {
    std::vector<uint8_t> arena;
    bool raised = false;
    std::string errorType, errorMessage;
    std::vector<std::string> calls;  // "R <offset of the version word>" or "W <offset>"
};

// Records the safety calls into `calls`; denies the `deny`-th one (1-based; 0 never).
inline void RecordSafetyCalls(const Arena& arena, std::vector<std::string>& calls, int deny) {
    auto record = [&arena, &calls, deny](const char* kind, AtomicSafetyHandle* handle) {
        calls.push_back(kind + std::to_string(reinterpret_cast<const uint8_t*>(handle->VersionCell) - arena.Base()));
        if (static_cast<int>(calls.size()) == deny)
            throw host::LiroError("System.InvalidOperationException", "denied call " + std::to_string(deny));
    };
    Script().onRead = [record](AtomicSafetyHandle* handle) { record("R ", handle); };
    Script().onWrite = [record](AtomicSafetyHandle* handle) { record("W ", handle); };
}

template <typename Run>
ObservedRun Observe(const DecoderLayout& layout, int deny, Run&& run) {
    ObservedRun observed;
    Arena arena(layout.arena);
    LiroDecoderJob outside{};
    LiroDecoderJob& job = BuildRecord(layout, arena, outside);
    RecordSafetyCalls(arena, observed.calls, deny);
    try {
        run(job);
    } catch (const host::LiroError& error) {
        observed.raised = true;
        observed.errorType = error.TypeName();
        observed.errorMessage = error.Message();
    }
    Script().onRead = nullptr;
    Script().onWrite = nullptr;
    observed.arena = ObservableBytes(layout, arena);
    return observed;
}

// Every row of the layout through libliro.so's decoder entry, as one range.
inline ObservedRun RunShipped(const DecoderLayout& layout, int deny) {
    ScriptedBinding binding;
    Script().ranges = {{0, layout.rect.Height}};
    return Observe(layout, deny, [&](LiroDecoderJob& job) { RunDecoderRows(job, layout.rect.Height); });
}

// Rows [first, first + count) of the layout through the checked loops of the internal copy.
inline ObservedRun RunChecked(const DecoderLayout& layout, int deny, int32_t first, int32_t count) {
    BindInternalCopy();
    return Observe(layout, deny, [&](LiroDecoderJob& job) {
        for (int32_t row = first; row < first + count; ++row) Execute(job, row);
    });
}

// The first arena byte where two runs differ, for the failure message; -1 when none.
inline int64_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return static_cast<int64_t>(i);
    return a.size() == b.size() ? -1 : static_cast<int64_t>(std::min(a.size(), b.size()));
}

}  // namespace liro::test
