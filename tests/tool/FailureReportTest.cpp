// One damaged layer, reported the same way on every path that draws it: a plain export, a merged
// group, a render and a group's render. The reader's failure keeps its type and kind from where it
// is caught to the manifest, and stderr has one line for it, naming the file once.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PsdWriter.h"
#include "ScratchFolder.h"
#include "cli/Tool.h"

namespace liro::cli {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int exitCode;
    std::string out, err;
};

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class FailureReportTest : public testing::Test {
protected:
    ToolRun Tool(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), "liro");
        std::vector<const char*> argv;
        for (const std::string& argument : arguments) argv.push_back(argument.c_str());
        std::ostringstream out, err;
        const int exitCode = RunTool(static_cast<int>(argv.size()), argv.data(), out, err, false);
        return ToolRun{exitCode, out.str(), err.str()};
    }

    // A group "G" (layer 3) holding layer 1 "Bad", whose first RLE row runs short, and a sound
    // layer "Good"; a sound layer "Top" above the group; a stored composite.
    std::string DamagedDocument(bool placeholderComposite = false) const {
        test::PsdDocumentPlan plan;
        // The version-info resource: "8BIM", id 0x0421, empty name, size 5: version 1, whether the
        // composite is real.
        if (placeholderComposite)
            plan.imageResources = {'8', 'B', 'I', 'M', 0x04, 0x21, 0, 0, 0, 0, 0, 6, 0, 0, 0, 1, 0, 0};
        plan.width = plan.height = 2;
        plan.composite = {std::vector<uint8_t>(4, 9), std::vector<uint8_t>(4, 9), std::vector<uint8_t>(4, 9)};
        test::PsdLayerPlan divider;
        divider.name = "</Layer group>";
        divider.sectionType = 3;
        test::PsdLayerPlan bad;
        bad.name = "Bad";
        bad.bounds = psd::Bounds{0, 0, 2, 2};
        for (int16_t id = 0; id < 3; ++id) bad.channels.push_back({id, std::vector<uint8_t>(4, 50), psd::Compression::Raw, {}});
        // Rows of 2 bytes: the first says 2 bytes of RLE, a literal of one byte with its byte missing.
        bad.channels[0].compression = psd::Compression::Rle;
        bad.channels[0].encoded = std::vector<uint8_t>{0, 1, 0, 3, 0x01, 0x01, 50, 50};
        test::PsdLayerPlan group;
        group.name = "G";
        group.sectionType = 1;
        test::PsdLayerPlan top = bad;
        top.name = "Top";
        top.channels[0] = {0, std::vector<uint8_t>(4, 60), psd::Compression::Raw, {}};
        test::PsdLayerPlan good = top;
        good.name = "Good";
        plan.layers = {divider, bad, good, group, top};
        const fs::path path = scratch_ / (placeholderComposite ? "placeholder.psd" : "bad.psd");
        const std::vector<uint8_t> bytes = test::WritePsd(plan);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    nlohmann::json Manifest(const std::string& folder) const {
        std::ifstream file(scratch_ / folder / "manifest.json");
        return nlohmann::json::parse(file);
    }

    const liro::test::ScratchFolder scratch_{"failure-test"};
};

TEST_F(FailureReportTest, OneDamagedLayerIsOneFailureOnEveryPath) {
    const std::string file = DamagedDocument();

    const ToolRun plain = Tool({"export", file, (scratch_ / "plain").string()});
    EXPECT_EQ(plain.exitCode, 1);
    const nlohmann::json error = Manifest("plain")["layers"][1]["error"];
    ASSERT_TRUE(error.is_object()) << plain.err;
    EXPECT_EQ(error["type"], "ReadError");
    EXPECT_EQ(error["kind"], "corruptCompressedData");
    const std::string message = error["message"];
    EXPECT_EQ(message.rfind(file + ": layer 1 \"Bad\": ", 0), 0u) << message;
    const std::string line = "liro: " + message + "\n";
    EXPECT_EQ(plain.err, line);

    // The merged group carries the layer's failure unchanged and writes no file.
    const ToolRun merged = Tool({"export", file, (scratch_ / "merged").string(), "--groups", "merged"});
    EXPECT_EQ(merged.exitCode, 1);
    const nlohmann::json group = Manifest("merged")["layers"][3];
    EXPECT_EQ(group["error"], error);
    EXPECT_EQ(group["reason"], "error");
    EXPECT_TRUE(group["file"].is_null());
    EXPECT_EQ(Manifest("merged")["layers"][1]["reason"], "merged");
    EXPECT_EQ(merged.err, line);

    // The renders: the same line once, and the summary does not count the layer that failed.
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"--group", "G"}}) {
        std::vector<std::string> arguments{"render", file, (scratch_ / "render.png").string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const ToolRun render = Tool(arguments);
        EXPECT_EQ(render.exitCode, 1);
        EXPECT_EQ(render.err, line) << render.err;
        EXPECT_EQ(Count(render.err, file), 1u);
        EXPECT_NE(render.out.find(extra.empty() ? "from 3 layers" : "from 2 layers"), std::string::npos) << render.out;
        EXPECT_NE(render.out.find("; 1 failed"), std::string::npos) << render.out;
    }
}

// A placeholder composite is rendered from the layers: the damaged layer fails there and on its
// own, one fault, so one line; both manifest entries carry its error.
TEST_F(FailureReportTest, AFaultMetTwiceIsSaidOnce) {
    const std::string file = DamagedDocument(true);
    const ToolRun run = Tool({"export", file, (scratch_ / "out").string()});
    EXPECT_EQ(run.exitCode, 1);
    const nlohmann::json manifest = Manifest("out");
    const nlohmann::json error = manifest["layers"][1]["error"];
    EXPECT_EQ(error["kind"], "corruptCompressedData");
    EXPECT_EQ(manifest["composite"]["error"], error);
    EXPECT_TRUE(manifest["composite"]["file"].is_null());
    EXPECT_EQ(run.err, "liro: " + error["message"].get<std::string>() + "\n");
}

}  // namespace
}  // namespace liro::cli
