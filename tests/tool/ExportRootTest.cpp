// `liro export A.psd B.psd ... -O OUTROOT`: each document into a folder of its own, named after it;
// one that fails does not stop the others, and the exit code says that one failed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PsdWriter.h"
#include "ScratchFolder.h"
#include "cli/Tool.h"

namespace liro::cli {
namespace {

namespace fs = std::filesystem;

class ExportRootTest : public testing::Test {
protected:
    void SetUp() override { fs::create_directories(scratch_ / "in" / "again"); }

    int Tool(std::vector<std::string> arguments, std::string& out, std::string& err) const {
        arguments.insert(arguments.begin(), "liro");
        std::vector<const char*> argv;
        for (const std::string& argument : arguments) argv.push_back(argument.c_str());
        std::ostringstream outText, errText;
        const int exitCode = RunTool(static_cast<int>(argv.size()), argv.data(), outText, errText, false);
        out = outText.str();
        err = errText.str();
        return exitCode;
    }

    std::string Document(const std::string& name) const {
        test::PsdDocumentPlan plan;
        plan.composite = {{1}, {2}, {3}};
        test::PsdLayerPlan layer;
        layer.name = "Only";
        layer.bounds = psd::Bounds{0, 0, 1, 1};
        for (int16_t id = 0; id < 3; ++id) layer.channels.push_back({id, {7}, psd::Compression::Raw, {}});
        plan.layers = {layer};
        const std::vector<uint8_t> bytes = test::WritePsd(plan);
        const fs::path path = scratch_ / "in" / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path.string();
    }

    std::set<std::string> Entries(const fs::path& folder) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
        return names;
    }

    const liro::test::ScratchFolder scratch_{"root-test"};
};

TEST_F(ExportRootTest, OneFolderPerDocumentAndNoStopOnABadOne) {
    const std::string a = Document("a.psd"), again = Document("again/a.psd"), b = Document("b.PSD");
    const fs::path bad = scratch_ / "in" / "bad.psd";
    std::ofstream(bad) << "not a document";
    const fs::path root = scratch_ / "out";
    std::string out, err;
    const int exitCode = Tool({"export", a, bad.string(), again, b, "-O", root.string()}, out, err);
    EXPECT_EQ(exitCode, 1);
    // A name taken twice gets a number; the bad document is one line and gets no folder.
    EXPECT_EQ(Entries(root), (std::set<std::string>{"a", "a-2", "b"}));
    for (const char* folder : {"a", "a-2", "b"})
        EXPECT_EQ(Entries(root / folder), (std::set<std::string>{"000-Only.png", "composite.png", "manifest.json"})) << folder;
    EXPECT_EQ(err.find("liro: " + bad.string() + ": "), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(out.find(b + ": wrote 1 layer PNG, composite.png, manifest.json to " + (root / "b").string()), std::string::npos)
        << out;

    // A folder stands for its PSD and PSB files, by name; all good: exit 0.
    fs::remove(bad);
    EXPECT_EQ(Tool({"export", (scratch_ / "in").string(), "-O", (scratch_ / "folder").string()}, out, err), 0) << err;
    EXPECT_EQ(Entries(scratch_ / "folder"), (std::set<std::string>{"a", "b"}));

    // Without -O it is FILE OUTDIR and nothing else.
    EXPECT_EQ(Tool({"export", a, b, root.string()}, out, err), 2);
    EXPECT_NE(err.find("-O OUTROOT"), std::string::npos) << err;
}

}  // namespace
}  // namespace liro::cli
