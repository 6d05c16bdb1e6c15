// The decoder that ships (libliro.so, whose rows take their fast paths when the pre-check allows)
// against the checked loops alone (the internal copy built without fast paths), over random
// layouts of every decode type and depth, faults included: the same bytes everywhere in host
// memory afterwards, the same error type and message, and the same safety calls in the same order,
// also when the host denies one of them.
#include <gtest/gtest.h>

#include <string>

#include "DecoderRuns.h"

namespace liro::test {
namespace {

TEST(DecoderJobDifferential, ShippedDecoderMatchesTheCheckedLoops) {
    LayoutGenerator generator(20261221);
    int raised = 0, quiet = 0, withCalls = 0;
    for (int trial = 0; trial < 6000; ++trial) {
        const DecoderLayout layout = generator.Next();
        const int deny = generator.Chance(5) ? generator.Pick(1, 6) : 0;
        const ObservedRun checked = RunChecked(layout, deny, 0, layout.rect.Height);
        const ObservedRun shipped = RunShipped(layout, deny);
        const std::string what = "trial " + std::to_string(trial) + ": " + layout.what + " deny " + std::to_string(deny);
        ASSERT_EQ(shipped.raised, checked.raised) << what << "\nchecked: " << checked.errorMessage
                                                  << "\nshipped: " << shipped.errorMessage;
        ASSERT_EQ(shipped.errorType, checked.errorType) << what;
        ASSERT_EQ(shipped.errorMessage, checked.errorMessage) << what;
        ASSERT_EQ(shipped.calls, checked.calls) << what;
        ASSERT_EQ(FirstDifference(shipped.arena, checked.arena), -1) << what;
        (checked.raised ? raised : quiet) += 1;
        withCalls += checked.calls.empty() ? 0 : 1;
    }
    // The layouts reach both outcomes and the host's services, not only one of them.
    EXPECT_GT(raised, 600);
    EXPECT_GT(quiet, 1500);
    EXPECT_GT(withCalls, 600);
}

}  // namespace
}  // namespace liro::test
