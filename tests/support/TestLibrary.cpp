#include "TestLibrary.h"

#include <gtest/gtest.h>

#include "host/WorkStealingRanges.h"

namespace liro::test {

const host::Library& TestLibrary() {
    static const host::Library library(host::Library::DefaultPath());
    static const bool bound = (library.Bind(), true);
    (void)bound;
    return library;
}

ScriptedBinding::ScriptedBinding() {
    Calls() = ServiceCalls{};
    Script() = ServiceScript{};
    TestLibrary().Bind(&ScriptedResolver);
    Calls() = ServiceCalls{};
}

ScriptedBinding::~ScriptedBinding() {
    TestLibrary().Bind();
    Script() = ServiceScript{};
}

void RunDecoderRows(LiroDecoderJob& job, int32_t rowCount) {
    host::WorkStealingRanges ranges(rowCount, rowCount > 0 ? rowCount : 1, 1);
    TestLibrary().DecoderEntry()(&job, nullptr, nullptr, &ranges, 0);
}

}  // namespace liro::test
