// Documents built to make the compositor fail, rendered by the liro binary (`render`, `export
// --groups merged`) in a child process under an address-space limit: deep nesting, many nesting
// levels over a wide layer, layers far apart in one group, group masks on a large canvas, and a
// large canvas of many full layers. Each renders (or reports a clear error) with memory tied to
// the output canvas and the tile scratch, never to the tree's depth or the layers' spread.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "LimitedRun.h"
#include "PsdWriter.h"

namespace liro::test {
namespace {

using psd::Bounds;
using psd::Compression;

// RLE data of `rows` rows of `rowBytes` bytes, every byte `value`: the count table, then one
// packed row repeated.
std::vector<uint8_t> ConstantRle(uint32_t rows, uint32_t rowBytes, uint8_t value, int version) {
    const std::vector<uint8_t> row(rowBytes, value);
    const std::vector<uint8_t> packed = PackBitsRow(row.data(), row.size());
    const int countBytes = version == 2 ? 4 : 2;
    std::vector<uint8_t> encoded;
    encoded.reserve(rows * (countBytes + packed.size()));
    for (uint32_t r = 0; r < rows; ++r)
        for (int b = countBytes - 1; b >= 0; --b) encoded.push_back(static_cast<uint8_t>(packed.size() >> (8 * b)));
    for (uint32_t r = 0; r < rows; ++r) encoded.insert(encoded.end(), packed.begin(), packed.end());
    return encoded;
}

// A zlib stream of `bytes` bytes, every one `value`; made once per value and size.
const std::vector<uint8_t>& ConstantZip(size_t bytes, uint8_t value) {
    static std::map<std::pair<size_t, uint8_t>, std::vector<uint8_t>> made;
    std::vector<uint8_t>& stream = made[{bytes, value}];
    if (stream.empty()) stream = ZlibCompress(std::vector<uint8_t>(bytes, value));
    return stream;
}

// A layer of one colour over `bounds`, its channels ZIP-coded.
PsdLayerPlan ZipLayer(const Bounds& bounds, uint8_t red, uint8_t green, uint8_t blue, const std::string& blendKey) {
    PsdLayerPlan layer;
    layer.bounds = bounds;
    layer.name = "zip";
    layer.blendKey = blendKey;
    const size_t bytes = size_t{static_cast<uint32_t>(bounds.Width())} * static_cast<uint32_t>(bounds.Height());
    const uint8_t values[] = {255, red, green, blue};
    for (int16_t id = -1; id < 3; ++id)
        layer.channels.push_back(PsdChannelPlan{id, {}, Compression::Zip, ConstantZip(bytes, values[id + 1])});
    return layer;
}

// A layer of one colour over `bounds`, its channels RLE-coded constant rows.
PsdLayerPlan SolidLayer(const Bounds& bounds, uint8_t red, uint8_t green, uint8_t blue, int version = 1,
                        const std::string& blendKey = "norm") {
    PsdLayerPlan layer;
    layer.bounds = bounds;
    layer.name = "solid";
    layer.blendKey = blendKey;
    const auto width = static_cast<uint32_t>(bounds.Width()), height = static_cast<uint32_t>(bounds.Height());
    const uint8_t values[] = {255, red, green, blue};
    for (int16_t id = -1; id < 3; ++id)
        layer.channels.push_back(
            PsdChannelPlan{id, {}, Compression::Rle, ConstantRle(height, width, values[id + 1], version)});
    return layer;
}

PsdLayerPlan GroupRecord(const std::string& key = "norm") {
    PsdLayerPlan layer;
    layer.sectionType = 1;
    layer.blendKey = key;
    layer.channels = {PsdChannelPlan{-1, {}}, PsdChannelPlan{0, {}}, PsdChannelPlan{1, {}}, PsdChannelPlan{2, {}}};
    return layer;
}

PsdLayerPlan Divider() {
    PsdLayerPlan layer = GroupRecord();
    layer.sectionType = 3;
    return layer;
}

// `inner` inside `levels` nested groups of the given section key; records bottom-most first.
std::vector<PsdLayerPlan> Nested(std::vector<PsdLayerPlan> inner, int levels, const std::string& key) {
    std::vector<PsdLayerPlan> layers;
    layers.reserve(inner.size() + 2 * static_cast<size_t>(levels));
    for (int i = 0; i < levels; ++i) layers.push_back(Divider());
    layers.insert(layers.end(), inner.begin(), inner.end());
    for (int i = 0; i < levels; ++i) layers.push_back(GroupRecord(key));
    return layers;
}

// A document with the layers and a raw composite (on a large canvas none: `render` does not read
// it) padded by `padding` bytes: the reader lets deeper group paths through the larger the file is.
std::vector<uint8_t> Document(uint32_t width, uint32_t height, std::vector<PsdLayerPlan> layers, size_t padding = 0,
                              int version = 1) {
    PsdDocumentPlan plan;
    plan.version = version;
    plan.width = width;
    plan.height = height;
    plan.layers = std::move(layers);
    const size_t composite = size_t{width} * height <= (1u << 20) ? size_t{width} * height * 3 : 0;  // for export
    plan.compositeEncoded = std::vector<uint8_t>(composite + padding, 0);
    return WritePsd(plan);
}

struct RenderCase {
    const char* what;
    std::function<std::vector<uint8_t>()> build;
    std::vector<std::string> command;  // "@in" the document, "@out" the output
    int exitCode;
    std::string stderrHas;
    rlim_t addressSpace = kAddressSpaceLimit;
    long residentLimitKb = kResidentLimitKb;
};

std::vector<RenderCase> Cases() {
    const rlim_t gigabyte = rlim_t{1} << 30;
    return {
        // Recursion on the tree ran out of stack from about 13,000 levels.
        {"16 x 1 layer under 13,000 nested groups, rendered",
         [] { return Document(16, 1, Nested({SolidLayer(Bounds{0, 0, 1, 16}, 9, 8, 7)}, 13000, "pass"), 12 << 20); },
         {"render", "@in", "@out.png"},
         0,
         ""},
        {"16 x 1 layer under 13,000 nested groups, merged",
         [] { return Document(16, 1, Nested({SolidLayer(Bounds{0, 0, 1, 16}, 9, 8, 7)}, 13000, "norm"), 12 << 20); },
         {"export", "@in", "@out", "--groups", "merged"},
         0,
         ""},
        // One canvas-wide float row per level and thread: 1.43 GB on one thread.
        {"30000 x 64 layer under 3,000 nested normal groups",
         [] { return Document(30000, 64, Nested({SolidLayer(Bounds{0, 0, 64, 30000}, 1, 2, 3)}, 3000, "norm"), 1 << 20); },
         {"render", "@in", "@out.png", "--threads", "2"},
         0,
         ""},
        // Every level as wide as the canvas on every row, though only two corners draw.
        {"two 1 x 1 layers at the corners of 3000 x 3000 under 2,000 nested groups",
         [] {
             return Document(3000, 3000,
                             Nested({SolidLayer(Bounds{0, 0, 1, 1}, 1, 2, 3), SolidLayer(Bounds{2999, 2999, 3000, 3000}, 4, 5, 6)},
                                    2000, "norm"),
                             1 << 20);
         },
         {"render", "@in", "@out.png", "--threads", "2"},
         0,
         ""},
        // The sprite spanned both layers: 30000 x 30000 for a 4 x 4 document.
        {"a group of two 1 x 1 layers 30,000 pixels apart on a 4 x 4 canvas",
         [] {
             return Document(4, 4, Nested({SolidLayer(Bounds{0, 0, 1, 1}, 1, 2, 3), SolidLayer(Bounds{30000, 30000, 30001, 30001}, 4, 5, 6)},
                                          1, "norm"));
         },
         {"export", "@in", "@out", "--groups", "merged"},
         0,
         ""},
        // Their extent wrapped negative in 32 bits.
        {"a group of two layers at x = -2^31 and 2^31 - 2",
         [] {
             return Document(4, 4,
                             Nested({SolidLayer(Bounds{0, INT32_MIN, 1, INT32_MIN + 1}, 1, 2, 3),
                                     SolidLayer(Bounds{0, INT32_MAX - 1, 1, INT32_MAX}, 4, 5, 6)},
                                    1, "norm"));
         },
         {"export", "@in", "@out", "--groups", "merged"},
         0,
         ""},
        // Each group mask was a canvas-sized image: 8 x 64 MB.
        {"eight groups with 1 x 1 masks on a 4000 x 4000 canvas",
         [] {
             std::vector<PsdLayerPlan> layers;
             for (int g = 0; g < 8; ++g) {
                 layers.push_back(Divider());
                 layers.push_back(SolidLayer(Bounds{g, g, g + 1, g + 1}, 200, 100, 50));
                 PsdLayerPlan group = GroupRecord();
                 group.mask = PsdMaskPlan{Bounds{g, g, g + 1, g + 1}, 255, 0};
                 group.channels.push_back(PsdChannelPlan{-2, {128}});
                 layers.push_back(group);
             }
             return Document(4000, 4000, std::move(layers));
         },
         {"render", "@in", "@out.png", "--threads", "2"},
         0,
         ""},
        // Every layer decoded at once: 8 GB before the first pixel was blended.
        {"8192 x 8192 with 30 full-canvas layers",
         [] {
             std::vector<PsdLayerPlan> layers;
             const char* modes[] = {"norm", "mul ", "scrn", "over"};
             for (int i = 0; i < 30; ++i) {
                 layers.push_back(SolidLayer(Bounds{0, 0, 8192, 8192}, static_cast<uint8_t>(i * 8), 100, 200, 1, modes[i % 4]));
                 layers.back().opacity = 200;
             }
             return Document(8192, 8192, std::move(layers));
         },
         {"render", "@in", "@out.png", "--threads", "4"},
         0,
         "",
         gigabyte * 3 / 2,
         1500 * 1024},
        // The same with ZIP channels (a few MB of file): each channel inflated a band at a time.
        {"8192 x 8192 with 30 full-canvas ZIP layers",
         [] {
             std::vector<PsdLayerPlan> layers;
             const char* modes[] = {"norm", "mul ", "scrn", "over"};
             for (int i = 0; i < 30; ++i) {
                 layers.push_back(ZipLayer(Bounds{0, 0, 8192, 8192}, static_cast<uint8_t>((i % 4) * 60), 100, 200, modes[i % 4]));
                 layers.back().opacity = 200;
             }
             return Document(8192, 8192, std::move(layers));
         },
         {"render", "@in", "@out.png", "--threads", "4"},
         0,
         "",
         gigabyte * 3 / 2,
         1500 * 1024},
    };
}

class HostileRenderTest : public LimitedRunTest, public testing::WithParamInterface<RenderCase> {};

TEST_P(HostileRenderTest, RendersWithMemoryTiedToTheCanvas) {
    {
        const RenderCase& c = GetParam();
        if (kSanitized && c.addressSpace > kAddressSpaceLimit) GTEST_SKIP() << "too slow under the sanitizers";
        const fs::path file = Write("hostile.psd", c.build());
        std::vector<std::string> arguments;
        for (const std::string& argument : c.command)
            arguments.push_back(argument == "@in"        ? file.string()
                                : argument.rfind("@out", 0) == 0 ? (scratch_ / argument.substr(1)).string()
                                                                 : argument);
        const LimitedRun run = Run(arguments, c.addressSpace);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.substr(0, 2000);
        if (!c.stderrHas.empty()) EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err.substr(0, 2000);
        EXPECT_LT(run.maxResidentKb, c.residentLimitKb);
        if (c.exitCode == 0 && c.command[0] == "render") EXPECT_TRUE(fs::exists(scratch_ / "out.png"));
        if (c.exitCode == 0 && c.command[0] == "export") EXPECT_TRUE(fs::exists(scratch_ / "out" / "manifest.json"));
        fs::remove_all(scratch_ / "out");
        fs::remove(scratch_ / "out.png");
    }
}

std::string CaseName(const testing::TestParamInfo<RenderCase>& info) {
    std::string name;
    for (const char* c = info.param.what; *c != 0; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Documents, HostileRenderTest, testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace liro::test
