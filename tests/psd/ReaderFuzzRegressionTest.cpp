// Inputs the fuzzer (tests/fuzz/PsdReaderFuzzer.cpp) once found to crash, hang or allocate past
// what they justify: each must now read, or fail with ReadError, and so must decoding every layer
// channel and the composite.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "psd/ChannelDecoder.h"
#include "psd/Document.h"

namespace liro::psd {
namespace {

const std::filesystem::path kRegressions = std::filesystem::path(__FILE__).parent_path() / "fuzz-regressions";

// What the fuzz target does with one input; throws anything that is not a ReadError.
void ReadAndDecodeEverything(std::vector<uint8_t> bytes, const std::string& name) {
    Document document;
    try {
        document = ReadDocument(std::move(bytes), name);
    } catch (const ReadError&) {
        return;
    }
    for (const Layer& layer : document.layers) {
        for (const ChannelInfo& channel : layer.channels) {
            try {
                DecodeLayerChannel(document, layer, channel);
            } catch (const ReadError&) {
            }
        }
    }
    try {
        DecodeComposite(document);
    } catch (const ReadError&) {
    }
}

TEST(FuzzRegressions, EveryInputReadsOrFailsWithReadError) {
    ASSERT_TRUE(std::filesystem::is_directory(kRegressions)) << kRegressions;
    for (const auto& entry : std::filesystem::directory_iterator(kRegressions)) {
        if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_NO_THROW(ReadAndDecodeEverything(liro::test::ReadFileBytes(entry.path()), entry.path().filename().string()));
    }
}

}  // namespace
}  // namespace liro::psd
