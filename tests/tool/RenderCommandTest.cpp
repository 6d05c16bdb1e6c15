// `liro render`, `liro export --groups merged` and the rendered composite of a file that stores
// no real merged image, through the tool's command line.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ReadPng.h"
#include "layers/LayerImage.h"
#include "PsdWriter.h"
#include "cli/Tool.h"

namespace liro::cli {
namespace {

namespace fs = std::filesystem;

// These tests run the tool's command line inside the test process and check its exit code, its two
// text streams and the files it writes. The fixture gives each test a scratch folder, and Tool
// turns arguments that start with "@" into paths in that folder before it calls RunTool. What the
// tool wrote is then read back with ReadPng and ReadJson and compared with what the sample
// document should give. The last test builds its own small PSD, because it needs two files that
// differ only in whether their stored composite counts as real.
std::string ComposeSample(const std::string& name) { return std::string(LIRO_SAMPLES_DIR) + "/../compose/" + name; }

// A file that is absent or is not JSON makes parse throw, so the running test fails here and not
// at a later lookup.
nlohmann::json ReadJson(const fs::path& path) {
    std::ifstream file(path);
    return nlohmann::json::parse(file);
}

struct ToolRun {
    int exitCode;
    std::string out, err;
};

class RenderCommandTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders. The folder is still removed first, since an earlier process with the
        // same id may have left one behind.
        scratch_ = fs::temp_directory_path() / ("liro-render-test-" + std::to_string(getpid()) + "-" +
                                                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(scratch_);
        fs::create_directories(scratch_);
    }
    void TearDown() override { fs::remove_all(scratch_); }

    ToolRun Tool(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), "liro");
        std::vector<const char*> argv;
        // The loop takes references because argv keeps pointers into these strings. Each "@" is
        // replaced before its pointer is taken, and the vector must not grow or change after this
        // loop, or the pointers would dangle during RunTool.
        for (std::string& argument : arguments) {
            // Searching backwards from position 0 can match only at the start, so an "@" further
            // inside an argument is left alone. "@a.png" becomes a.png in the scratch folder.
            if (argument.rfind("@", 0) == 0) argument = (scratch_ / argument.substr(1)).string();
            argv.push_back(argument.c_str());
        }
        std::ostringstream out, err;
        const int exitCode = RunTool(static_cast<int>(argv.size()), argv.data(), out, err, false);
        return ToolRun{exitCode, out.str(), err.str()};
    }

    fs::path scratch_;
};

TEST_F(RenderCommandTest, ExitCodes) {
    const std::string sample = ComposeSample("clipping-mask3.psd");
    // Exit code 2 goes with arguments that cannot be met, including a group the document does not
    // have; 1 goes with an input file that is not there.
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        int exitCode;
        // Text that the error stream must contain; an empty string demands that the stream stays
        // empty.
        const char* errHas;
    } cases[] = {
        {"help", {"render", "--help"}, 0, ""},
        {"no output", {"render", sample}, 2, "OUT"},
        {"zero threads", {"render", sample, "@a.png", "--threads", "0"}, 2, "--threads"},
        {"no such group", {"render", sample, "@a.png", "--group", "Nothing"}, 2, "has no group of that path or index"},
        {"index of a pixel layer", {"render", sample, "@a.png", "--group", "2"}, 2, "is a pixel layer, not a group"},
        {"missing file", {"render", "no-such-file.psd", "@a.png"}, 1, "no-such-file.psd"},
        {"unknown merge mode", {"export", sample, "@out", "--groups", "flat"}, 2, "--groups"},
        {"negative depth", {"export", sample, "@out", "--groups", "merged", "--group-depth", "-1"}, 2, "--group-depth"},
        {"document", {"render", sample, "@a.png", "--threads", "3"}, 0, ""},
        {"group by path", {"render", sample, "@a.png", "--group", "Group 1"}, 0, ""},
        {"group by index", {"render", sample, "@a.png", "--group", "3"}, 0, ""},
    };
    // The cases share one scratch folder, so the successful renders at the end also write a.png
    // over the one before.
    for (const auto& c : cases) {
        const ToolRun run = Tool(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.err;
        if (*c.errHas == '\0')
            EXPECT_EQ(run.err, "") << c.what;
        else
            EXPECT_NE(run.err.find(c.errHas), std::string::npos) << c.what << "\n" << run.err;
    }
}

TEST_F(RenderCommandTest, DocumentAndGroupSprite) {
    const std::string sample = ComposeSample("clipping-mask3.psd");
    ToolRun run = Tool({"render", sample, "@doc.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The whole line is compared, so a change to the wording, the size or the layer count shows up
    // here.
    EXPECT_EQ(run.out, sample + ": rendered 32 x 32 from 4 layers to " + (scratch_ / "doc.png").string() + "\n");
    const layers::Image document = ReadPng(scratch_ / "doc.png");
    EXPECT_EQ(document.width, 32);

    // Group 1 and the layer clipped to it, at the group's bounds, cut from the document's render
    // where the background shows no more.
    run = Tool({"render", sample, "@group.png", "--group", "Group 1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The three are layers 2, 3 and 4, the same set that the export test finds in the manifest
    // entry of Group 1.
    EXPECT_NE(run.out.find("from 3 layers"), std::string::npos) << run.out;
    const layers::Image group = ReadPng(scratch_ / "group.png");
    EXPECT_LT(group.width, 32);
    EXPECT_GT(group.width, 0);
    // The size checks alone would pass for a blank sprite, so at least one fully opaque pixel is
    // required.
    const size_t opaque = std::count_if(group.pixels.begin(), group.pixels.end(),
                                        [](const Color32& pixel) { return pixel.a == 255; });
    EXPECT_GT(opaque, 0u);
}

TEST_F(RenderCommandTest, ExportMergesEachTopLevelGroup) {
    const std::string sample = ComposeSample("clipping-mask3.psd");
    const ToolRun run = Tool({"export", sample, "@out", "--groups", "merged"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Only Background and Group 1 count as layer PNGs; layers 2 and 4 go into the group's picture.
    EXPECT_EQ(run.out, sample + ": wrote 2 layer PNGs, composite.png, manifest.json to " + (scratch_ / "out").string() + "\n");
    const nlohmann::json manifest = ReadJson(scratch_ / "out" / "manifest.json");
    EXPECT_EQ(manifest["groups"], (nlohmann::json{{"merged", true}, {"depth", 0}}));
    const nlohmann::json& layers = manifest["layers"];
    EXPECT_EQ(layers[0]["file"], "000-Background.png");
    EXPECT_EQ(layers[3]["file"], "003-Group 1.png");
    EXPECT_EQ(layers[3]["layers"], (nlohmann::json{2, 3, 4}));  // its layer, itself, the layer clipped to it
    // A merged layer keeps its place in the manifest, so positions still equal layer indexes: its
    // file is null and mergedInto points to entry 3.
    for (const int merged : {2, 4}) {
        EXPECT_EQ(layers[merged]["reason"], "merged");
        EXPECT_EQ(layers[merged]["mergedInto"], 3);
        EXPECT_TRUE(layers[merged]["file"].is_null());
    }
    EXPECT_TRUE(fs::exists(scratch_ / "out" / "003-Group 1.png"));
    EXPECT_FALSE(fs::exists(scratch_ / "out" / "002-Rectangle 1.png"));

    // One level down there is no group: every layer goes out on its own.
    const ToolRun deeper = Tool({"export", sample, "@deeper", "--groups", "merged", "--group-depth", "1"});
    ASSERT_EQ(deeper.exitCode, 0) << deeper.err;
    // The same layer had no file of its own at depth 0.
    EXPECT_TRUE(fs::exists(scratch_ / "deeper" / "002-Rectangle 1.png"));
}

// A red layer over a stored composite of white; the version-info resource says whether that
// composite is real.
std::vector<uint8_t> RedLayerOverWhiteComposite(bool realMergedData) {
    // The canvas has 2 x 2 pixels, so each plane below holds 4 bytes.
    test::PsdDocumentPlan plan;
    plan.width = 2;
    plan.height = 2;
    test::PsdLayerPlan layer;
    layer.name = "red";
    layer.bounds = psd::Bounds{0, 0, 2, 2};
    // Channel -1 is the alpha and 0, 1 and 2 are red, green and blue, which makes the layer an
    // opaque red.
    for (const auto& [id, value] : {std::pair<int16_t, uint8_t>{-1, 255}, {0, 255}, {1, 0}, {2, 0}}) {
        test::PsdChannelPlan channel;
        channel.id = id;
        channel.plane.assign(4, value);
        layer.channels.push_back(channel);
    }
    plan.layers.push_back(layer);
    plan.composite.assign(3, std::vector<uint8_t>(4, 255));
    // "8BIM", id 0x0421, empty name (2 bytes), size 5: version 1, has real merged data.
    plan.imageResources = {'8', 'B', 'I', 'M', 0x04, 0x21, 0, 0, 0, 0, 0, 6, 0, 0, 0, 1,
                           static_cast<uint8_t>(realMergedData ? 1 : 0), 0};
    return test::WritePsd(plan);
}

TEST_F(RenderCommandTest, CompositeFallsBackToTheRenderWhenNoneIsStored) {
    // Both rounds use one scratch folder, so the input and output names differ by round.
    for (const bool real : {false, true}) {
        SCOPED_TRACE(real ? "real merged data" : "placeholder composite");
        const fs::path file = scratch_ / (real ? "real.psd" : "placeholder.psd");
        const std::vector<uint8_t> bytes = RedLayerOverWhiteComposite(real);
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before the tool opens it.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const std::string out = real ? "@real" : "@placeholder";
        const ToolRun run = Tool({"export", file.string(), out});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const fs::path dir = scratch_ / out.substr(1);
        const nlohmann::json manifest = ReadJson(dir / "manifest.json");
        EXPECT_EQ(manifest["composite"]["rendered"], !real);
        const layers::Image composite = ReadPng(dir / "composite.png");
        // ReadPng returns an empty image when it fails, so the size must be checked before pixel 0
        // is read.
        ASSERT_EQ(composite.pixels.size(), 4u);
        const Color32 pixel = composite.pixels[0];
        EXPECT_EQ(pixel.r, 255);
        // Green tells the two outcomes apart: white and red both have 255 in the red channel, but
        // white has 255 here and red has 0.
        EXPECT_EQ(pixel.g, real ? 255 : 0) << "the stored white, or the rendered red";
        EXPECT_EQ(pixel.a, 255);
    }
}

}  // namespace
}  // namespace liro::cli
