// Inputs kept from the export fuzz target (tests/fuzz/ExportFuzzer.cpp), and the reader target's
// (tests/psd/fuzz-regressions), replayed through the whole export in memory with libliro.so: each
// must pass the fuzz target's own check (ExportFuzzCheck.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "TestLibrary.h"
#include "fuzz/ExportFuzzCheck.h"
#include "host/JobSystem.h"
#include "host/LayerDecoder.h"

namespace liro::cli {
namespace {

const std::filesystem::path kTests = std::filesystem::path(__FILE__).parent_path().parent_path();

TEST(ExportFuzzRegressions, EveryInputExportsOrFailsAsTheFileDeserves) {
    host::JobSystem jobs(3);
    const host::LayerDecoder decoder(test::TestLibrary(), jobs);
    size_t inputs = 0;
    for (const char* folder : {"tool/fuzz-regressions", "psd/fuzz-regressions"}) {
        ASSERT_TRUE(std::filesystem::is_directory(kTests / folder)) << folder;
        for (const auto& entry : std::filesystem::directory_iterator(kTests / folder)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".bin") continue;
            SCOPED_TRACE(entry.path().filename().string());
            EXPECT_EQ(fuzz::ExportFaults(liro::test::ReadFileBytes(entry.path()), decoder), "");
            ++inputs;
        }
    }
    EXPECT_GT(inputs, 0u);
}

}  // namespace
}  // namespace liro::cli
