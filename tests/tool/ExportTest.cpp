// A document built in memory, exported end to end through libliro.so: the PNGs' pixels, the
// transparency channel, a mask slot, a disabled mask left out, canvas placement of a layer that
// hangs off the canvas, layers without pixels in the manifest, and layers that fail (in the
// library's jobs, in the reader) while the next one still exports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "PixelPrinting.h"
#include "ReadPng.h"
#include "ScratchFolder.h"
#include "TestLibrary.h"
#include "cli/Export.h"
#include "host/JobSystem.h"
#include "host/LayerDecoder.h"
#include "layers/LayerImage.h"

namespace liro::cli {
namespace {

using psd::Bounds;

constexpr int32_t kCanvasWidth = 4, kCanvasHeight = 3;

// Raw planes appended to the document's bytes, layers listed bottom-most first.
class DocumentBuilder {
public:
    DocumentBuilder() {
        document_.name = "memory.psd";
        document_.width = kCanvasWidth;
        document_.height = kCanvasHeight;
        document_.channelCount = 3;
    }

    psd::Layer& AddLayer(std::string name, Bounds bounds, psd::SectionKind section = psd::SectionKind::Normal) {
        psd::Layer& layer = document_.layers.emplace_back();
        layer.index = static_cast<int>(document_.layers.size()) - 1;
        layer.name = std::move(name);
        layer.bounds = bounds;
        layer.blendMode = "norm";
        layer.section = section;
        return layer;
    }

    void AddChannel(psd::Layer& layer, int16_t id, const std::vector<uint8_t>& plane) {
        layer.channels.push_back(psd::ChannelInfo{id, psd::Compression::Raw, Append(plane), plane.size()});
    }

    // Colour planes of a layer: red 10 x column + 1, green 10 x row + 2, blue `blue`.
    void AddColour(psd::Layer& layer, uint8_t blue, int skipChannel = -1) {
        std::vector<uint8_t> planes[3];
        for (int y = 0; y < layer.bounds.Height(); ++y)
            for (int x = 0; x < layer.bounds.Width(); ++x) {
                planes[0].push_back(static_cast<uint8_t>(10 * x + 1));
                planes[1].push_back(static_cast<uint8_t>(10 * y + 2));
                planes[2].push_back(blue);
            }
        for (int16_t c = 0; c < 3; ++c)
            if (c != skipChannel) AddChannel(layer, c, planes[c]);
    }

    psd::Document Finish() {
        // The composite: red 50, green 60, blue 70 everywhere.
        std::vector<uint8_t> composite;
        for (uint8_t value : {50, 60, 70}) composite.insert(composite.end(), kCanvasWidth * kCanvasHeight, value);
        document_.compositeCompression = psd::Compression::Raw;
        document_.compositeOffset = Append(composite);
        document_.compositeLength = composite.size();
        document_.bytes = std::move(bytes_);
        return document_;
    }

private:
    uint64_t Append(const std::vector<uint8_t>& data) {
        const uint64_t offset = bytes_.size();
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return offset;
    }

    psd::Document document_;
    std::vector<uint8_t> bytes_;
};

enum : int {
    kBase, kDivider, kMasked, kOffTheEdge, kNothing, kBroken, kShort, kAfter, kFolder
};

psd::Document TestDocument() {
    DocumentBuilder builder;
    psd::Layer& base = builder.AddLayer("Background", Bounds{0, 0, kCanvasHeight, kCanvasWidth});
    builder.AddColour(base, 3);
    builder.AddLayer("</Layer group>", Bounds{}, psd::SectionKind::GroupEnd);

    // 2 x 2 at (1, 1): transparency, an enabled layer mask over its right column, and a disabled
    // user mask that would clear every pixel if it were applied.
    psd::Layer& masked = builder.AddLayer("Masked/../x", Bounds{1, 1, 3, 3});
    masked.group = "Folder";
    masked.parent = kFolder;
    masked.fillOpacity = 77;
    masked.hasEffects = true;
    builder.AddColour(masked, 4);
    builder.AddChannel(masked, psd::kTransparencyChannel, {255, 200, 64, 200});
    masked.layerMask = psd::Mask{};
    masked.layerMask->bounds = Bounds{1, 2, 3, 3};
    masked.layerMask->defaultColor = 255;
    builder.AddChannel(masked, psd::kLayerMaskChannel, {0, 100});
    masked.userMask = psd::Mask{};
    masked.userMask->bounds = Bounds{1, 1, 3, 3};
    masked.userMask->disabled = true;
    builder.AddChannel(masked, psd::kUserMaskChannel, {0, 0, 0, 0});

    // 2 x 2 at (3, -1): only its bottom-left pixel lies on the canvas, at (3, 0).
    psd::Layer& off = builder.AddLayer("Off the edge", Bounds{-1, 3, 1, 5});
    off.group = "Folder";
    off.parent = kFolder;
    off.clipping = 1;
    off.clippingBase = kMasked;
    off.hasEffects = off.effectsEnabled = true;
    builder.AddColour(off, 5);

    psd::Layer& nothing = builder.AddLayer("Nothing", Bounds{});
    builder.AddColour(nothing, 6);
    nothing.warnings = {"layer 4: rectangle (top 1, left 0, bottom 0, right 0) is inverted; the layer has no pixels"};

    // The blue plane is missing: the layer fails before anything is decoded or allocated.
    psd::Layer& broken = builder.AddLayer("Broken", Bounds{0, 0, 2, 2});
    builder.AddColour(broken, 7, /*skipChannel=*/2);

    // The green plane holds 1 byte of the 4 the layer needs: the reader refuses to decode it.
    psd::Layer& shortPlane = builder.AddLayer("Short", Bounds{0, 0, 2, 2});
    builder.AddChannel(shortPlane, 0, {1, 2, 3, 4});
    builder.AddChannel(shortPlane, 1, {1});
    builder.AddChannel(shortPlane, 2, {1, 2, 3, 4});

    psd::Layer& after = builder.AddLayer("After", Bounds{2, 0, 3, 1});
    after.visible = false;
    after.opacity = 128;
    after.visibleInDocument = false;
    builder.AddColour(after, 8);

    builder.AddLayer("Folder", Bounds{}, psd::SectionKind::OpenGroup);
    return builder.Finish();
}

class ExportTest : public testing::Test {
protected:
    ExportResult Export(const ExportOptions& options) { return Export(TestDocument(), options); }
    ExportResult Export(const psd::Document& document, const ExportOptions& options) {
        host::JobSystem jobs(3);
        const host::LayerDecoder decoder(test::TestLibrary(), jobs);
        return ExportDocument(document, layers::DecodeTypeFor(document), outDir_, options, decoder, errors_, nullptr);
    }

    Json ManifestOnDisk() const { return Json::parse(std::ifstream(outDir_ / "manifest.json")); }

    const liro::test::ScratchFolder outDir_{"export-test"};
    std::ostringstream errors_;
};

constexpr Color32 kClear{0, 0, 0, 0};

struct PixelCase {
    const char* file;
    int32_t x, y;
    Color32 pixel;
};

void ExpectPixels(const std::filesystem::path& outDir, std::initializer_list<PixelCase> cases) {
    for (const PixelCase& c : cases) {
        const layers::Image image = ReadPng(outDir / c.file);
        ASSERT_TRUE(c.x < image.width && c.y < image.height) << c.file;
        EXPECT_EQ(image.pixels[c.y * image.width + c.x], c.pixel) << c.file << " at " << c.x << ", " << c.y;
    }
}

void ExpectSize(const std::filesystem::path& path, int32_t width, int32_t height) {
    const layers::Image image = ReadPng(path);
    EXPECT_EQ(image.width, width) << path;
    EXPECT_EQ(image.height, height) << path;
}

TEST_F(ExportTest, LayersAtTheirOwnSize) {
    const ExportResult result = Export({});
    EXPECT_EQ(result.layerFiles, 4);
    EXPECT_TRUE(result.composite);
    EXPECT_EQ(result.failures, 2);
    ExpectSize(outDir_ / "000-Background.png", 4, 3);
    ExpectSize(outDir_ / "002-Masked_.._x.png", 2, 2);
    ExpectSize(outDir_ / "003-Off the edge.png", 2, 2);
    ExpectSize(outDir_ / "007-After.png", 1, 1);
    ExpectSize(outDir_ / "composite.png", 4, 3);
    ExpectPixels(outDir_, {
        // No transparency channel: opaque.
        {"000-Background.png", 0, 0, {1, 2, 3, 255}},
        {"000-Background.png", 3, 2, {31, 22, 3, 255}},
        // Transparency 255 in the column left of the mask, which takes the mask's default 255.
        {"002-Masked_.._x.png", 0, 0, {1, 2, 4, 255}},
        // Transparency 200 under mask sample 0.
        {"002-Masked_.._x.png", 1, 0, {11, 2, 4, 0}},
        // Transparency 64 left of the mask again.
        {"002-Masked_.._x.png", 0, 1, {1, 12, 4, 64}},
        // Transparency 200 under mask sample 100: 200 x 100 / 255 rounded down. The disabled
        // user mask (all 0) would have cleared it.
        {"002-Masked_.._x.png", 1, 1, {11, 12, 4, 78}},
        {"003-Off the edge.png", 0, 0, {1, 2, 5, 255}},
        {"003-Off the edge.png", 1, 1, {11, 12, 5, 255}},
        // Hidden and half opaque in the file; the PNG holds the layer's own pixels.
        {"007-After.png", 0, 0, {1, 2, 8, 255}},
        {"composite.png", 2, 1, {50, 60, 70, 255}},
    });
}

TEST_F(ExportTest, CanvasPlacesEachLayerAndCutsWhatHangsOff) {
    ExportOptions options;
    options.canvas = true;
    const ExportResult result = Export(options);
    EXPECT_EQ(result.layerFiles, 4);
    for (const char* file : {"000-Background.png", "002-Masked_.._x.png", "003-Off the edge.png", "007-After.png"})
        ExpectSize(outDir_ / file, kCanvasWidth, kCanvasHeight);
    ExpectPixels(outDir_, {
        {"000-Background.png", 3, 2, {31, 22, 3, 255}},
        {"002-Masked_.._x.png", 0, 0, kClear},
        {"002-Masked_.._x.png", 1, 1, {1, 2, 4, 255}},
        {"002-Masked_.._x.png", 2, 2, {11, 12, 4, 78}},
        {"002-Masked_.._x.png", 3, 2, kClear},
        // The layer's bottom-left pixel; its other three are above or right of the canvas.
        {"003-Off the edge.png", 3, 0, {1, 12, 5, 255}},
        {"003-Off the edge.png", 2, 0, kClear},
        {"003-Off the edge.png", 3, 1, kClear},
        {"007-After.png", 0, 2, {1, 2, 8, 255}},
        {"007-After.png", 0, 1, kClear},
    });
    EXPECT_TRUE(ManifestOnDisk()["canvas"].get<bool>());
}

// Every PNG level, on one thread or several, writes the same pixels.
TEST_F(ExportTest, EveryPngLevelKeepsThePixels) {
    const char* files[] = {"000-Background.png", "002-Masked_.._x.png", "003-Off the edge.png", "007-After.png",
                           "composite.png"};
    Export({});
    std::vector<layers::Image> reference;
    for (const char* file : files) reference.push_back(ReadPng(outDir_ / file));
    for (const PngLevel level : {PngLevel::Fast, PngLevel::Default, PngLevel::Small})
        for (const int threads : {1, 4}) {
            ExportOptions options;
            options.png = PngOptions{level, threads};
            Export(options);
            for (size_t i = 0; i < std::size(files); ++i) {
                const layers::Image image = ReadPng(outDir_ / files[i]);
                EXPECT_EQ(image.width, reference[i].width) << files[i];
                EXPECT_EQ(image.pixels, reference[i].pixels) << files[i] << " level " << static_cast<int>(level);
            }
        }
}

TEST_F(ExportTest, ManifestDescribesEveryLayerAndEveryFile) {
    Export({});
    const Json manifest = ManifestOnDisk();
    EXPECT_EQ(manifest["file"], "memory.psd");
    EXPECT_EQ(manifest["format"], "PSD");
    EXPECT_EQ(manifest["width"], kCanvasWidth);
    EXPECT_EQ(manifest["height"], kCanvasHeight);
    EXPECT_EQ(manifest["colorMode"], "RGB");
    EXPECT_EQ(manifest["depth"], 8);
    EXPECT_EQ(manifest["channels"], 3);
    EXPECT_FALSE(manifest["canvas"].get<bool>());
    EXPECT_EQ(manifest["composite"]["file"], "composite.png");

    const Json& layers = manifest["layers"];
    ASSERT_EQ(layers.size(), 9u);
    const struct {
        int index;
        const char* kind;
        const char* file;  // null: no PNG, for `reason`
        const char* reason;
    } expected[] = {
        {kBase, "pixel", "000-Background.png", nullptr},
        {kDivider, "groupEnd", nullptr, "group divider"},
        {kMasked, "pixel", "002-Masked_.._x.png", nullptr},
        {kOffTheEdge, "pixel", "003-Off the edge.png", nullptr},
        {kNothing, "pixel", nullptr, "empty"},
        {kBroken, "pixel", nullptr, "error"},
        {kShort, "pixel", nullptr, "error"},
        {kAfter, "pixel", "007-After.png", nullptr},
        {kFolder, "group", nullptr, "group"},
    };
    for (const auto& e : expected) {
        const Json& layer = layers[e.index];
        SCOPED_TRACE(layer.dump());
        EXPECT_EQ(layer["index"], e.index);
        EXPECT_EQ(layer["kind"], e.kind);
        if (e.file) {
            EXPECT_EQ(layer["file"], e.file);
            EXPECT_TRUE(layer["reason"].is_null());
            EXPECT_TRUE(std::filesystem::exists(outDir_ / e.file));
        } else {
            EXPECT_TRUE(layer["file"].is_null());
            EXPECT_EQ(layer["reason"], e.reason);
        }
        EXPECT_EQ(layer["error"].is_null(), e.index != kBroken && e.index != kShort);
    }

    const Json& masked = layers[kMasked];
    EXPECT_EQ(masked["name"], "Masked/../x");
    EXPECT_EQ(masked["group"], "Folder");
    EXPECT_EQ(masked["bounds"], (Json{{"left", 1}, {"top", 1}, {"width", 2}, {"height", 2}}));
    EXPECT_EQ(masked["channels"], (Json{0, 1, 2, -1, -2, -3}));
    ASSERT_EQ(masked["masks"].size(), 2u);
    EXPECT_EQ(masked["masks"][0], (Json{{"channel", -2},
                                        {"bounds", {{"left", 2}, {"top", 1}, {"width", 1}, {"height", 2}}},
                                        {"defaultColor", 255},
                                        {"disabled", false},
                                        {"invert", false},
                                        {"positionRelativeToLayer", false},
                                        {"applied", true}}));
    EXPECT_EQ(masked["masks"][1]["channel"], -3);
    EXPECT_TRUE(masked["masks"][1]["disabled"].get<bool>());
    EXPECT_FALSE(masked["masks"][1]["applied"].get<bool>());

    const Json& after = layers[kAfter];
    EXPECT_FALSE(after["visible"].get<bool>());
    EXPECT_EQ(after["opacity"], 128);
    EXPECT_EQ(after["blendMode"], "norm");
    EXPECT_FALSE(after["clipping"].get<bool>());
    EXPECT_FALSE(after["visibleInDocument"].get<bool>());

    // The tree and what an importer needs beside it.
    EXPECT_EQ(masked["parent"], kFolder);
    EXPECT_TRUE(masked["visibleInDocument"].get<bool>());
    EXPECT_EQ(masked["fillOpacity"], 77);
    EXPECT_EQ(masked["effects"], (Json{{"present", true}, {"enabled", false}}));
    EXPECT_TRUE(masked["clippingBase"].is_null());
    const Json& off = layers[kOffTheEdge];
    EXPECT_TRUE(off["clipping"].get<bool>());
    EXPECT_EQ(off["clippingBase"], kMasked);
    EXPECT_EQ(off["effects"], (Json{{"present", true}, {"enabled", true}}));
    EXPECT_TRUE(layers[kBase]["parent"].is_null());
    EXPECT_EQ(layers[kBase]["fillOpacity"], 255);
    EXPECT_EQ(layers[kBase]["effects"], (Json{{"present", false}, {"enabled", false}}));
    EXPECT_EQ(layers[kBase]["warnings"], Json::array());
    EXPECT_EQ(layers[kNothing]["warnings"],
              Json::array({"layer 4: rectangle (top 1, left 0, bottom 0, right 0) is inverted; the layer has no pixels"}));
    EXPECT_EQ(manifest["warnings"], Json::array());
    EXPECT_EQ(manifest["composite"]["stored"], true);
}

TEST_F(ExportTest, FailingLayersAreNamedWithTheirErrorsAndTheNextStillExports) {
    const ExportResult result = Export({});
    const Json& layers = result.manifest["layers"];
    // The missing blue plane, named before anything is decoded.
    const Json& broken = layers[kBroken]["error"];
    EXPECT_EQ(broken["type"], "ReadError");
    EXPECT_EQ(broken["message"], "memory.psd: layer 5 \"Broken\": no channel 2, which the Rgb decoder reads "
                                 "(channels 0 to 2)");
    EXPECT_EQ(broken["kind"], "malformed");
    // The reader's error for the short green plane, naming the file and the layer itself.
    const Json& shortPlane = layers[kShort]["error"];
    EXPECT_EQ(shortPlane["type"], "ReadError");
    EXPECT_EQ(shortPlane["kind"], "truncated");
    EXPECT_EQ(shortPlane["message"].get<std::string>().rfind("memory.psd: layer 6 \"Short\": ", 0), 0u)
        << shortPlane["message"];
    EXPECT_FALSE(std::filesystem::exists(outDir_ / "005-Broken.png"));
    EXPECT_FALSE(std::filesystem::exists(outDir_ / "006-Short.png"));
    EXPECT_EQ(layers[kAfter]["file"], "007-After.png");
    // The warning first, then the errors in layer order.
    EXPECT_EQ(errors_.str(), "liro: warning: memory.psd: layer 4: rectangle (top 1, left 0, bottom 0, right 0) is "
                             "inverted; the layer has no pixels\n"
                             "liro: " + broken["message"].get<std::string>() + "\nliro: " +
                                 shortPlane["message"].get<std::string>() + "\n");
}

// The library's own exception reaches the manifest and stderr under the layer's name: an indexed
// layer whose palette (built in memory; the reader refuses short ones) ends before its entry.
TEST_F(ExportTest, TheLibrarysErrorIsNamedWithTheLayer) {
    DocumentBuilder builder;
    psd::Layer& layer = builder.AddLayer("Indexed", Bounds{0, 0, 1, 2});
    builder.AddChannel(layer, 0, {0, 200});
    psd::Document document = builder.Finish();
    document.mode = psd::ColorMode::Indexed;
    document.channelCount = 1;
    document.colorModeData.assign(3, 0);
    const ExportResult result = Export(document, {});
    const Json& error = result.manifest["layers"][0]["error"];
    EXPECT_EQ(error["type"], "System.IndexOutOfRangeException");
    EXPECT_FALSE(error["message"].get<std::string>().empty());
    EXPECT_EQ(result.failures, 2);  // the layer and the composite
    EXPECT_NE(errors_.str().find("liro: " + document.name + ": layer 0 \"Indexed\": System.IndexOutOfRangeException: " +
                                 error["message"].get<std::string>() + "\n"),
              std::string::npos)
        << errors_.str();
}

TEST_F(ExportTest, OnlyTheLayersVisibleInTheDocument) {
    ExportOptions options;
    options.visibleOnly = true;
    const ExportResult result = Export(options);
    const Json& layers = result.manifest["layers"];
    EXPECT_EQ(layers[kAfter]["reason"], "hidden");
    EXPECT_FALSE(std::filesystem::exists(outDir_ / "007-After.png"));
    EXPECT_EQ(layers[kMasked]["file"], "002-Masked_.._x.png");
}

TEST_F(ExportTest, OnlyTheSelectedLayers) {
    ExportOptions options;
    options.layers = {kAfter, kMasked};
    const ExportResult result = Export(options);
    EXPECT_EQ(result.layerFiles, 2);
    EXPECT_EQ(result.failures, 0);
    const Json& layers = result.manifest["layers"];
    EXPECT_EQ(layers[kMasked]["file"], "002-Masked_.._x.png");
    EXPECT_EQ(layers[kAfter]["file"], "007-After.png");
    for (int index : {kBase, kDivider, kOffTheEdge, kNothing, kBroken, kShort, kFolder})
        EXPECT_EQ(layers[index]["reason"], "not selected") << index;
    EXPECT_FALSE(std::filesystem::exists(outDir_ / "000-Background.png"));
    EXPECT_TRUE(std::filesystem::exists(outDir_ / "composite.png"));
}

// Someone who can write into a shared OUTDIR plants symbolic links under the names the export
// writes. Each is replaced by the export's own file; what it pointed to stays as it was.
TEST_F(ExportTest, SymbolicLinksInTheFolderAreReplacedAndTheirTargetsUntouched) {
    enum class Link { ToFile, Dangling, ToDirectory };
    for (const Link link : {Link::ToFile, Link::Dangling, Link::ToDirectory}) {
        SCOPED_TRACE(static_cast<int>(link));
        const std::filesystem::path elsewhere = outDir_.string() + "-elsewhere";
        std::filesystem::remove_all(outDir_);
        std::filesystem::remove_all(elsewhere);
        std::filesystem::create_directories(outDir_);
        std::filesystem::create_directories(elsewhere);
        const std::vector<std::string> names = {"composite.png", "000-Background.png", "manifest.json"};
        for (const std::string& name : names) {
            const std::filesystem::path target = elsewhere / ("target-of-" + name);
            if (link == Link::ToFile) std::ofstream(target) << "the user's own file";
            if (link == Link::ToDirectory) std::filesystem::create_directory(target);
            std::filesystem::create_symlink(target, outDir_ / name);
        }

        Export({});

        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(outDir_ / name)));
            const std::filesystem::path target = elsewhere / ("target-of-" + name);
            switch (link) {
                case Link::ToFile: {
                    std::ifstream file(target);
                    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "the user's own file");
                    break;
                }
                case Link::Dangling: EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target)));
                    break;
                case Link::ToDirectory: EXPECT_TRUE(std::filesystem::is_empty(target)); break;
            }
        }
        ExpectSize(outDir_ / "composite.png", 4, 3);
        ExpectSize(outDir_ / "000-Background.png", 4, 3);
        EXPECT_EQ(ManifestOnDisk()["layers"][kBase]["file"], "000-Background.png");
        // Only the export's files are left: no temporary file, nothing beside them.
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(outDir_)) {
            EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
            ++files;
        }
        EXPECT_EQ(files, 6u);  // four layer PNGs, composite.png, manifest.json
        std::filesystem::remove_all(elsewhere);
    }
}

TEST(PlaceOnCanvasTest, KeepsWhatLiesOnTheCanvas) {
    // A 2 x 2 image whose pixels carry their position: r = column + 1, g = row + 1.
    const layers::Image image{2, 2, {{1, 1, 0, 255}, {2, 1, 0, 255}, {1, 2, 0, 255}, {2, 2, 0, 255}}};
    const struct {
        const char* what;
        int32_t left, top;
        std::vector<std::pair<int, Color32>> kept;  // canvas element and pixel; all others clear
    } cases[] = {
        {"inside", 1, 1, {{5, {1, 1, 0, 255}}, {6, {2, 1, 0, 255}}, {9, {1, 2, 0, 255}}, {10, {2, 2, 0, 255}}}},
        {"over the top-left corner", -1, -1, {{0, {2, 2, 0, 255}}}},
        {"over the bottom-right corner", 3, 2, {{11, {1, 1, 0, 255}}}},
        {"right of the canvas", 4, 0, {}},
        {"left of the canvas", -2, 0, {}},
        {"below the canvas", 0, 3, {}},
        {"far off, where left + width overflows int32", 2147483647, 0, {}},
    };
    for (const auto& c : cases) {
        const layers::Image canvas = layers::PlaceOnCanvas(image, c.left, c.top, kCanvasWidth, kCanvasHeight);
        ASSERT_EQ(canvas.pixels.size(), size_t{kCanvasWidth * kCanvasHeight}) << c.what;
        std::vector<Color32> expected(canvas.pixels.size(), kClear);
        for (const auto& [element, pixel] : c.kept) expected[element] = pixel;
        for (size_t n = 0; n < expected.size(); ++n) EXPECT_EQ(canvas.pixels[n], expected[n]) << c.what << ", element " << n;
    }
}

// Both masks on one layer, in the document's coordinates: the layer mask covers one pixel of the
// layer (its other row and column take the default colour), the inverted real user mask covers
// the whole layer. The editor stores in the real user mask the two combined, so it goes alone;
// when it is disabled, the layer mask goes instead.
TEST(BothMasksTest, TheRealUserMaskGoesAloneAndTheLayerMaskWhenItIsDisabled) {
    const struct {
        const char* what;
        bool userMaskDisabled;
        uint8_t alpha[4];
    } cases[] = {
        // user mask 255 - 0, 255 - 204, 255 - 0, 255 - 255; the layer mask's 128 not applied
        {"the real user mask alone", false, {255, 51, 255, 0}},
        // layer mask default 255 but for its one pixel, 128
        {"the layer mask, the user mask disabled", true, {255, 255, 128, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DocumentBuilder builder;
        psd::Layer& layer = builder.AddLayer("Both", Bounds{1, 1, 3, 3});  // 2 x 2 at column 1, row 1
        builder.AddColour(layer, 9);
        builder.AddChannel(layer, psd::kTransparencyChannel, {255, 255, 255, 255});
        layer.layerMask = psd::Mask{};
        layer.layerMask->bounds = Bounds{2, 1, 3, 2};  // the layer's row 1, column 0
        layer.layerMask->defaultColor = 255;
        builder.AddChannel(layer, psd::kLayerMaskChannel, {128});
        layer.userMask = psd::Mask{};
        layer.userMask->bounds = Bounds{1, 1, 3, 3};
        layer.userMask->invertWhenBlending = true;
        layer.userMask->disabled = c.userMaskDisabled;
        builder.AddChannel(layer, psd::kUserMaskChannel, {0, 204, 0, 255});
        const psd::Document document = builder.Finish();
        EXPECT_NE(layers::MaskApplies(document.layers[0], layer.userMask, psd::kUserMaskChannel), c.userMaskDisabled);
        EXPECT_EQ(layers::MaskApplies(document.layers[0], layer.layerMask, psd::kLayerMaskChannel), c.userMaskDisabled);

        host::JobSystem jobs(2);
        const host::LayerDecoder decoder(test::TestLibrary(), jobs);
        const layers::Image image =
            layers::DecodeLayerImage(document, document.layers[0], layers::DecodeTypeFor(document), decoder);
        ASSERT_EQ(image.pixels.size(), 4u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(image.pixels[i], (Color32{static_cast<uint8_t>(10 * (i % 2) + 1),
                                                static_cast<uint8_t>(10 * (i / 2) + 2), 9, c.alpha[i]}))
                << "pixel " << i;
    }
}

// A sample in the file's byte order at 8, 16 or 32 bits, from a value in [0, 1].
std::vector<uint8_t> FileSample(double value, uint16_t depth) {
    if (depth == 8) return {static_cast<uint8_t>(value * 255)};
    if (depth == 16) {
        const auto word = static_cast<uint16_t>(value * 65535);
        return {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
    }
    const auto bits = std::bit_cast<uint32_t>(static_cast<float>(value));
    return {static_cast<uint8_t>(bits >> 24), static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 8),
            static_cast<uint8_t>(bits)};
}

// The mask's density applied through the library at every depth: a 2 x 1 layer without
// transparency, its mask over pixel 0 only (value 0.2), pixel 1 the background (0). Density 128
// makes the mask's values 1 - 0.8 * 128/255 and 1 - 128/255; inverted, 1 - 0.2 * 128/255 and 1.
TEST(MaskDensityTest, ScalesTheMasksDistanceFromFullAtEveryDepth) {
    for (const uint16_t depth : {8, 16, 32})
        for (const bool invert : {false, true}) {
            SCOPED_TRACE(std::to_string(depth) + " bits" + (invert ? ", inverted" : ""));
            psd::Document document;
            document.name = "density.psd";
            document.width = 2;
            document.height = 1;
            document.channelCount = 3;
            document.depth = depth;
            psd::Layer& layer = document.layers.emplace_back();
            layer.bounds = Bounds{0, 0, 1, 2};
            std::vector<uint8_t> bytes;
            auto add = [&](int16_t id, const std::vector<double>& values) {
                std::vector<uint8_t> plane;
                for (double value : values) {
                    const std::vector<uint8_t> sample = FileSample(value, depth);
                    plane.insert(plane.end(), sample.begin(), sample.end());
                }
                layer.channels.push_back(
                    psd::ChannelInfo{id, psd::Compression::Raw, bytes.size(), plane.size()});
                bytes.insert(bytes.end(), plane.begin(), plane.end());
            };
            for (int16_t c : {0, 1, 2}) add(c, {1.0, 1.0});
            // 0.2 at 8 bits is 51, at 16 bits 13107 (high byte 51).
            layer.layerMask = psd::Mask{Bounds{0, 0, 1, 1}, 0, false, false, invert, 128, std::nullopt};
            add(psd::kLayerMaskChannel, {0.2});
            document.bytes = bytes;

            // Pixel 0: 255 - round(204 * 128 / 255) = 153, inverted the library's 255 - round(51 * 128 / 255)
            // = 229. At 16 bits the library reads the high byte: 65535 - round(52428 * 128 / 255) = 39218
            // (153), inverted 255 - (round(13107 * 128 / 255) = 6579 >> 8) = 230. At 32 bits the mask goes
            // to the library as bytes of round(255 v), alpha being linear: 51, then as at 8 bits.
            // Pixel 1, the background byte: 255 - 128 = 127, inverted 255.
            const uint8_t first = depth == 16 ? (invert ? 230 : 153) : (invert ? 229 : 153);
            const uint8_t second = invert ? 255 : 127;
            host::JobSystem jobs(1);
            const host::LayerDecoder decoder(test::TestLibrary(), jobs);
            const layers::Image image =
                layers::DecodeLayerImage(document, document.layers[0], layers::DecodeTypeFor(document), decoder);
            ASSERT_EQ(image.pixels.size(), 2u);
            EXPECT_EQ(int{image.pixels[0].a}, int{first});
            EXPECT_EQ(int{image.pixels[1].a}, int{second});
        }
}

// Four composite planes; the fourth is the composite's transparency only when the file's layer
// count was negative, otherwise an extra channel (a saved selection, say) that the image ignores.
// With transparency, the colour stored blended over white is recovered: alpha 99 of 255 over
// (11, 21, 31) leaves nothing but white's share, so the colour is 0.
TEST(CompositeTest, TheFirstExtraChannelIsTransparencyOnlyWhenTheDocumentSaysSo) {
    host::JobSystem jobs(2);
    const host::LayerDecoder decoder(test::TestLibrary(), jobs);
    for (const bool hasTransparency : {false, true}) {
        SCOPED_TRACE(hasTransparency ? "with transparency" : "without");
        psd::Document document;
        document.name = "composite.psd";
        document.width = 2;
        document.height = 1;
        document.channelCount = 4;
        document.compositeHasTransparency = hasTransparency;
        document.bytes = {10, 11, 20, 21, 30, 31, 0, 99};
        document.compositeLength = document.bytes.size();
        const layers::Image image = layers::DecodeCompositeImage(document, layers::DecodeTypeFor(document), decoder);
        ASSERT_EQ(image.pixels.size(), 2u);
        EXPECT_EQ(image.pixels[0], (Color32{10, 20, 30, static_cast<uint8_t>(hasTransparency ? 0 : 255)}));
        EXPECT_EQ(image.pixels[1], hasTransparency ? (Color32{0, 0, 0, 99}) : (Color32{11, 21, 31, 255}));
    }
}

}  // namespace
}  // namespace liro::cli
