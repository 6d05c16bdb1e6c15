// The liro binary run as a process: exit codes, what goes to stdout and stderr, and the files an
// export of a real sample leaves.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PsdWriter.h"
#include "SampleDocuments.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int exitCode = -1;
    std::string out, err;
};

std::string Slurp(const fs::path& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

class ToolProcessTest : public testing::Test {
protected:
    void SetUp() override {
        scratch_ = fs::temp_directory_path() / ("liro-tool-test-" + std::to_string(getpid()) + "-" +
                                                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(scratch_);
        fs::create_directories(scratch_);
    }
    void TearDown() override { fs::remove_all(scratch_); }

    // Runs the tool with stdout and stderr in files (so stderr is no terminal: no progress).
    ToolRun Tool(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv{LIRO_TOOL_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers;
        for (std::string& argument : argv) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        const fs::path outPath = scratch_ / "stdout", errPath = scratch_ / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        ToolRun run;
        if (posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) != 0) {
            ADD_FAILURE() << "cannot start " << LIRO_TOOL_PATH;
            return run;
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        waitpid(pid, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = Slurp(outPath);
        run.err = Slurp(errPath);
        return run;
    }

    std::string OutDir() const { return (scratch_ / "out").string(); }

    fs::path scratch_;
};

struct ExitCase {
    const char* what;
    std::vector<std::string> arguments;  // "@OUT" is the scratch output folder
    int exitCode;
    const char* stderrHas;  // a piece of what stderr says, or "" when stderr stays empty
};

TEST_F(ToolProcessTest, ExitCodes) {
    const std::string good = liro::test::SamplePath("group.psd");
    const ExitCase cases[] = {
        {"help", {"--help"}, 0, ""},
        {"help of info", {"info", "--help"}, 0, ""},
        {"help of export", {"export", "--help"}, 0, ""},
        {"no command", {}, 2, "A subcommand is required"},
        {"unknown command", {"convert", good}, 2, "subcommand"},
        {"unknown option", {"export", good, "@OUT", "--bogus"}, 2, "--bogus"},
        {"missing OUTDIR", {"export", good}, 2, "OUTDIR"},
        {"zero threads", {"export", good, "@OUT", "--threads", "0"}, 2, "--threads"},
        {"layer not a number", {"export", good, "@OUT", "--layer", "x"}, 2, "--layer"},
        {"unknown PNG level", {"export", good, "@OUT", "--png-level", "tiny"}, 2, "--png-level"},
        {"layer the file lacks", {"export", good, "@OUT", "--layer", "1", "--layer", "99"}, 2, "has no layer 99"},
        {"negative layer", {"export", good, "@OUT", "--layer=-1"}, 2, "has no layer -1"},
        {"missing file, info", {"info", "no-such-file.psd"}, 1, "no-such-file.psd"},
        {"missing file, export", {"export", "no-such-file.psd", "@OUT"}, 1, "no-such-file.psd"},
        {"not a PSD", {"info", liro::test::SamplePath("README.md")}, 1, "header"},
        {"mode the library does not decode",
         {"export", liro::test::SamplePath("colormodes-4x4_16bit_multichannel.psd"), "@OUT"},
         1,
         "colour mode Multichannel at 16 bits is not one the library decodes"},
        {"info lists even what cannot be decoded", {"info", liro::test::SamplePath("colormodes-4x4_16bit_multichannel.psd")}, 0, ""},
        {"good sample, info", {"info", good}, 0, ""},
        {"good sample, export", {"export", good, "@OUT"}, 0, ""},
        {"good sample, one layer on the canvas, two threads",
         {"export", good, "@OUT", "--canvas", "--layer", "1", "--threads", "2"}, 0, ""},
        {"good sample, fast PNGs", {"export", good, "@OUT", "--png-level", "fast"}, 0, ""},
        {"good sample, small PNGs, timings on stderr",
         {"export", good, "@OUT", "--png-level", "small", "--timings"}, 0, "liro: timings: reading "},
    };
    for (const ExitCase& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        for (std::string& argument : arguments)
            if (argument == "@OUT") argument = OutDir();
        const ToolRun run = Tool(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\nstderr: " << run.err;
        if (*c.stderrHas == '\0')
            EXPECT_EQ(run.err, "") << c.what;
        else
            EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << c.what << "\nstderr: " << run.err;
    }
}

// Every sample document goes through the binary; only the one whose colour mode the library has
// no decoder for is refused. Each export leaves its manifest and the composite.
TEST_F(ToolProcessTest, EverySampleExports) {
    size_t samples = 0;
    for (const auto& entry : fs::directory_iterator(LIRO_SAMPLES_DIR)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".psd" && entry.path().extension() != ".psb") continue;
        ++samples;
        const bool refused = name == "colormodes-4x4_16bit_multichannel.psd";
        fs::remove_all(OutDir());
        const ToolRun run = Tool({"export", entry.path().string(), OutDir(), "--canvas"});
        EXPECT_EQ(run.exitCode, refused ? 1 : 0) << name << "\nstderr: " << run.err;
        if (refused) continue;
        EXPECT_EQ(run.err, "") << name;
        EXPECT_TRUE(fs::exists(fs::path(OutDir()) / "composite.png")) << name;
        const nlohmann::json manifest = nlohmann::json::parse(Slurp(fs::path(OutDir()) / "manifest.json"));
        for (const nlohmann::json& layer : manifest["layers"])
            EXPECT_TRUE(layer["error"].is_null()) << name << " layer " << layer["index"];
    }
    EXPECT_EQ(samples, 30u);
}

// Width and height from a PNG's header.
std::pair<uint32_t, uint32_t> PngSize(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char header[24] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    const auto word = [&](int at) {
        return uint32_t{header[at]} << 24 | uint32_t{header[at + 1]} << 16 | uint32_t{header[at + 2]} << 8 | header[at + 3];
    };
    return {word(16), word(20)};
}

TEST_F(ToolProcessTest, ExportOfASampleWithAGroup) {
    const std::string sample = liro::test::SamplePath("group.psd");
    for (const bool canvas : {false, true}) {
        SCOPED_TRACE(canvas ? "on the canvas" : "at the layers' own size");
        fs::remove_all(OutDir());
        std::vector<std::string> arguments{"export", sample, OutDir()};
        if (canvas) arguments.push_back("--canvas");
        const ToolRun run = Tool(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, sample + ": wrote 2 layer PNGs, composite.png, manifest.json to " + OutDir() + "\n");

        const nlohmann::json manifest = nlohmann::json::parse(Slurp(fs::path(OutDir()) / "manifest.json"));
        EXPECT_EQ(manifest["file"], sample);
        EXPECT_EQ(manifest["format"], "PSD");
        EXPECT_EQ(manifest["width"], 100);
        EXPECT_EQ(manifest["height"], 200);
        EXPECT_EQ(manifest["canvas"], canvas);
        EXPECT_EQ(manifest["composite"]["file"], "composite.png");
        const struct {
            const char* name;
            const char* kind;
            const char* group;
            nlohmann::json file;
            nlohmann::json reason;
            uint32_t width, height;  // of the PNG at the layer's own size
        } layers[] = {
            {"Background", "pixel", "", "000-Background.png", nullptr, 100, 200},
            {"</Layer group>", "groupEnd", "", nullptr, "group divider", 0, 0},
            {"Shape 1", "pixel", "Group 1", "002-Shape_1.png", nullptr, 41, 74},
            {"Group 1", "group", "", nullptr, "group", 0, 0},
        };
        ASSERT_EQ(manifest["layers"].size(), std::size(layers));
        for (size_t n = 0; n < std::size(layers); ++n) {
            const nlohmann::json& layer = manifest["layers"][n];
            EXPECT_EQ(layer["index"], n);
            EXPECT_EQ(layer["name"], layers[n].name);
            EXPECT_EQ(layer["kind"], layers[n].kind);
            EXPECT_EQ(layer["group"], layers[n].group);
            EXPECT_EQ(layer["file"], layers[n].file);
            EXPECT_EQ(layer["reason"], layers[n].reason);
            EXPECT_TRUE(layer["error"].is_null());
            if (layers[n].file.is_null()) continue;
            const auto expected = canvas ? std::pair<uint32_t, uint32_t>{100, 200}
                                         : std::pair<uint32_t, uint32_t>{layers[n].width, layers[n].height};
            EXPECT_EQ(PngSize(fs::path(OutDir()) / layers[n].file.get<std::string>()), expected) << layers[n].name;
        }
        EXPECT_EQ(manifest["layers"][2]["bounds"],
                  (nlohmann::json{{"left", 25}, {"top", 24}, {"width", 41}, {"height", 74}}));
        EXPECT_EQ(PngSize(fs::path(OutDir()) / "composite.png"), (std::pair<uint32_t, uint32_t>{100, 200}));
        // Only the manifest's files are in the folder.
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(OutDir())) ++files;
        EXPECT_EQ(files, 4u);
    }
}

TEST_F(ToolProcessTest, InfoListsEveryLayerWithItsMasks) {
    const ToolRun run = Tool({"info", liro::test::SamplePath("mask.psd")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* line : {
             "mask.psd: PSD, 100 x 150, RGB, 8 bits, 3 channels, 3 layers\n",
             "layer 1 \"Background copy\": pixel, visible, opacity 255, blend norm, base\n",
             "  bounds: left 16, top 37, 67 x 70\n",
             "  mask -2 (layer mask): left 23, top 10, 71 x 57, default 0, disabled no, invert no, relative to layer no\n",
         })
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin:\n" << run.out;
}

// A layer name is the document's own text: on the terminal its control characters are escapes,
// in the manifest it stays whole.
TEST_F(ToolProcessTest, LayerNamesCannotDriveTheTerminal) {
    liro::test::PsdDocumentPlan plan;
    plan.width = plan.height = 1;
    plan.composite = {{1}, {2}, {3}};
    liro::test::PsdLayerPlan layer;
    layer.bounds = {0, 0, 1, 0};  // an empty layer: nothing to decode, the name still printed
    layer.name = "\x1b]0;owned\x07\x1b[2J\x9b";
    plan.layers.push_back(layer);
    const fs::path file = scratch_ / "names.psd";
    const std::vector<uint8_t> bytes = liro::test::WritePsd(plan);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));

    const ToolRun info = Tool({"info", file.string()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(info.out.find('\x07'), std::string::npos);
    EXPECT_NE(info.out.find("layer 0 \"\\x1b]0;owned\\x07\\x1b[2J\\u009b\""), std::string::npos) << info.out;

    const ToolRun exported = Tool({"export", file.string(), OutDir()});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const nlohmann::json manifest = nlohmann::json::parse(Slurp(fs::path(OutDir()) / "manifest.json"));
    EXPECT_EQ(manifest["layers"][0]["name"], "\x1b]0;owned\x07\x1b[2J\xc2\x9b");
}

}  // namespace
