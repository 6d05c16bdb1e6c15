// Documents whose claims are far larger than their data, exported by the liro binary in a child
// process under a memory limit: each fails (or exports) at once with a clear message instead of
// allocating what the claims would need. Peak memory follows the file's data: the file's size
// plus the decoded planes and image of the layer being decoded, plus a small constant.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "LimitedRun.h"
#include "PsdWriter.h"

namespace {

namespace fs = std::filesystem;
using liro::psd::Bounds;
using liro::psd::Compression;
using liro::test::PsdChannelPlan;
using liro::test::PsdDocumentPlan;
using liro::test::PsdLayerPlan;

using liro::test::kResidentLimitKb;
using liro::test::LimitedRun;

class HostileMemoryTest : public liro::test::LimitedRunTest {};

// A document of `width` x `height` with no composite data and the given layers.
PsdDocumentPlan Document(int version, uint32_t width, uint32_t height, std::vector<PsdLayerPlan> layers) {
    PsdDocumentPlan plan;
    plan.version = version;
    plan.width = width;
    plan.height = height;
    plan.layers = std::move(layers);
    plan.compositeEncoded = std::vector<uint8_t>{};
    return plan;
}

PsdLayerPlan LayerWithoutChannels(Bounds bounds) {
    PsdLayerPlan layer;
    layer.bounds = bounds;
    layer.name = "claims";
    return layer;
}

struct HostileCase {
    const char* what;
    std::function<std::vector<uint8_t>()> build;
    std::vector<std::string> extraArguments;
    int exitCode;
    std::vector<std::string> stderrHas;
    size_t maxFileBytes;  // the fixture stays as small as a hostile file needs to be
};

std::vector<HostileCase> Cases() {
    return {
        {"PSB with one 300000 x 7158 layer without channels",
         [] {
             return liro::test::WritePsd(
                 Document(2, 300000, 7158, {LayerWithoutChannels(Bounds{0, 0, 7158, 300000})}));
         },
         {"--canvas"},
         1,
         {"layer 0 \"claims\": no channel 0, which the Rgb decoder reads",
          "composite image: raw data of 0 bytes is short of the 6442200000 bytes the planes need"},
         200},
        {"PSD with one 30000 x 30000 layer without channels",
         [] { return liro::test::WritePsd(Document(1, 1, 1, {LayerWithoutChannels(Bounds{0, 0, 30000, 30000})})); },
         {},
         1,
         {"layer 0 \"claims\": no channel 0, which the Rgb decoder reads"},
         200},
        {"PSD with 32767 layers of 30000 x 30000 without channels",
         [] {
             return liro::test::WritePsd(Document(
                 1, 1, 1, std::vector<PsdLayerPlan>(32767, LayerWithoutChannels(Bounds{0, 0, 30000, 30000}))));
         },
         {},
         1,
         {"layer 32766 \"claims\": no channel 0"},
         2 << 20},
        {"a 1 x 1 layer with a 30000 x 30000 ZIP layer mask of 32-bit samples",
         [] {
             PsdLayerPlan layer;
             layer.bounds = Bounds{0, 0, 1, 1};
             layer.name = "masked";
             for (int16_t c = 0; c < 3; ++c) layer.channels.push_back(PsdChannelPlan{c, {0x3f, 0x80, 0, 0}});
             layer.mask = liro::test::PsdMaskPlan{Bounds{0, 0, 30000, 30000}};
             // As many bytes as deflate would need at its best for the 3.6 GB the mask claims.
             layer.channels.push_back(PsdChannelPlan{liro::psd::kLayerMaskChannel, {}, Compression::Zip,
                                                     std::vector<uint8_t>(30000ull * 30000 * 4 / 1032 + 1, 0)});
             PsdDocumentPlan plan = Document(1, 1, 1, {layer});
             plan.depth = 32;
             plan.compositeEncoded = std::vector<uint8_t>(12, 0);
             return liro::test::WritePsd(plan);
         },
         {},
         1,
         {"layer 0 \"masked\": layer mask of 30000 x 30000 pixels is past the 2147483647 elements the library's "
          "views hold"},
         4 << 20},
        {"an RGB composite of 30000 x 300 with 53 extra channels",
         [] {
             PsdDocumentPlan plan = Document(1, 30000, 300, {});
             plan.channelCount = 56;
             plan.compositeCompression = Compression::Rle;
             // Every row of every plane zero: 235 PackBits runs. Only the three colour planes
             // are decoded (27 MB, and 36 MB of image); all 56 would take 504 MB.
             const std::vector<uint8_t> zeros(30000, 0);
             const std::vector<uint8_t> row = liro::test::PackBitsRow(zeros.data(), zeros.size());
             const size_t rows = 56 * 300;
             std::vector<uint8_t> encoded;
             for (size_t r = 0; r < rows; ++r) {
                 encoded.push_back(static_cast<uint8_t>(row.size() >> 8));
                 encoded.push_back(static_cast<uint8_t>(row.size()));
             }
             for (size_t r = 0; r < rows; ++r) encoded.insert(encoded.end(), row.begin(), row.end());
             plan.compositeEncoded = std::move(encoded);
             return liro::test::WritePsd(plan);
         },
         {},
         0,
         {},
         8 << 20},
    };
}

TEST_F(HostileMemoryTest, ClaimsPastTheDataFailFastUnderAMemoryLimit) {
    for (const HostileCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = c.build();
        EXPECT_LE(bytes.size(), c.maxFileBytes);
        const fs::path file = Write("hostile.psd", bytes);
        const fs::path out = scratch_ / "out";
        std::vector<std::string> arguments{"export", file.string(), out.string(), "--threads", "2"};
        arguments.insert(arguments.end(), c.extraArguments.begin(), c.extraArguments.end());
        const LimitedRun run = Run(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.substr(0, 2000);
        for (const std::string& piece : c.stderrHas)
            EXPECT_NE(run.err.find(piece), std::string::npos) << piece << "\nstderr: " << run.err.substr(0, 2000);
        if (c.exitCode == 0) EXPECT_EQ(run.err, "");
        EXPECT_LT(run.maxResidentKb, kResidentLimitKb);
        EXPECT_TRUE(fs::exists(out / "manifest.json"));
        fs::remove_all(out);
    }
}

// Six layers and a composite of 3000 x 3000 (a 250 KB file; about 72 MB each to decode) under a
// 400 MB limit: on one worker each is made alone, on more several are in flight at once and some
// run out of memory. Those run again alone, so the files, the manifest and the messages are the
// same at every worker count.
TEST_F(HostileMemoryTest, TheOutcomeUnderAMemoryLimitDoesNotDependOnTheWorkers) {
    // The sanitizers run without the limit, and slowly: there the same outcome on a smaller canvas.
    constexpr int32_t kSide = liro::test::kSanitized ? 500 : 3000;
    PsdDocumentPlan plan;
    plan.width = plan.height = kSide;
    plan.compositeCompression = Compression::Zip;
    for (uint8_t c = 0; c < 3; ++c) plan.composite.push_back(std::vector<uint8_t>(size_t{kSide} * kSide, c));
    for (int i = 0; i < 6; ++i) {
        PsdLayerPlan layer;
        layer.name = "L" + std::to_string(i);
        layer.bounds = Bounds{0, 0, kSide, kSide};
        for (int16_t id = -1; id < 3; ++id)
            layer.channels.push_back({id, std::vector<uint8_t>(size_t{kSide} * kSide, static_cast<uint8_t>(40 + i + id)),
                                      Compression::Zip, {}});
        plan.layers.push_back(layer);
    }
    const std::vector<uint8_t> bytes = liro::test::WritePsd(plan);
    EXPECT_LE(bytes.size(), 300u << 10);
    const fs::path file = Write("many.psd", bytes);
    std::string firstManifest, firstErr;
    for (const char* threads : {"1", "6", "15"}) {
        SCOPED_TRACE(std::string(threads) + " threads");
        const fs::path out = scratch_ / ("out" + std::string(threads));
        const LimitedRun run = Run({"export", file.string(), out.string(), "--threads", threads}, rlim_t{400} << 20);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::string manifest = liro::test::ReadFileText(out / "manifest.json");
        if (firstManifest.empty()) {
            firstManifest = manifest;
            firstErr = run.err;
        }
        EXPECT_EQ(manifest, firstManifest);
        EXPECT_EQ(run.err, firstErr);
    }
}

// What is not a regular file is refused before anything is read from it.
TEST_F(HostileMemoryTest, OnlyRegularFilesAreRead) {
    const fs::path fifo = scratch_ / "fifo.psd";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(scratch_ / "folder.psd");
    const fs::path socketPath = scratch_ / "socket.psd";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    const struct {
        std::string path;
        std::string problem;
    } cases[] = {
        {"/dev/zero", "/dev/zero: file: is a character device, not a regular file"},
        {fifo.string(), fifo.string() + ": file: is a FIFO, not a regular file"},
        {(scratch_ / "folder.psd").string(), (scratch_ / "folder.psd").string() + ": file: is a folder, not a regular file"},
        {socketPath.string(), socketPath.string() + ": file: is a socket, not a regular file"},
    };
    for (const auto& c : cases) {
        for (const char* command : {"info", "export"}) {
            SCOPED_TRACE(c.path + " " + command);
            std::vector<std::string> arguments{command, c.path};
            if (std::string(command) == "export") arguments.push_back((scratch_ / "out").string());
            const LimitedRun run = Run(arguments);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, "liro: " + c.problem + "\n");
            EXPECT_LT(run.maxResidentKb, kResidentLimitKb);
        }
    }
    close(listener);
}

}  // namespace
