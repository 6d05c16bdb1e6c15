// Progress as the tool writes it when stderr is a terminal: a line per stage, from reading the
// file to the last layer, so a large document is never silent; none otherwise.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "SampleDocuments.h"
#include "ScratchFolder.h"
#include "cli/Tool.h"

namespace liro::cli {
namespace {

namespace fs = std::filesystem;

TEST(ToolProgressTest, EveryStageHasALineOnATerminalAndNoneElsewhere) {
    const liro::test::ScratchFolder scratch("progress-test");
    const fs::path outDir = scratch / "out";
    const std::string sample = test::SamplePath("group.psd");
    for (const bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "terminal" : "pipe");
        fs::remove_all(outDir);
        const std::string out = outDir.string();
        const char* argv[] = {"liro", "export", sample.c_str(), out.c_str(), "--threads", "2"};
        std::ostringstream stdoutText, stderrText;
        ASSERT_EQ(RunTool(6, argv, stdoutText, stderrText, terminal), kExitSuccess) << stderrText.str();
        if (!terminal) {
            EXPECT_EQ(stderrText.str(), "");
            continue;
        }
        EXPECT_EQ(stderrText.str(), "reading " + sample + "\n" +
                                        "read 4 layers, 100 x 200\n"
                                        "composite: composite.png\n"
                                        "[1/4] layer 0 \"Background\": 000-Background.png\n"
                                        "[2/4] layer 1 \"</Layer group>\": group divider\n"
                                        "[3/4] layer 2 \"Shape 1\": 002-Shape 1.png\n"
                                        "[4/4] layer 3 \"Group 1\": group\n");
    }
}

}  // namespace
}  // namespace liro::cli
