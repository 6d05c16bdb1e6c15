// What the reader takes from blocks and resources beside the pixels, in documents built by the
// test writer: the forms that mark the composite's transparency at each depth, the version
// information that says whether the composite is real, and a layer's fill opacity and effects.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "psd/Document.h"
#include "PsdWriter.h"

namespace liro::test {
namespace {

std::vector<uint8_t> Big(uint64_t value, int bytes) {
    std::vector<uint8_t> out;
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
    return out;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const std::vector<uint8_t>& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A one-layer RGB document of 2 x 1 pixels at `depth`, its composite with a fourth channel.
PsdDocumentPlan Plan(int version, uint16_t depth) {
    PsdDocumentPlan plan;
    plan.version = version;
    plan.width = 2;
    plan.height = 1;
    plan.depth = depth;
    plan.channelCount = 4;
    plan.layersInDepthBlock = depth != 8;
    const size_t planeBytes = 2 * (depth / 8);
    PsdLayerPlan layer;
    layer.bounds = {0, 0, 1, 2};
    layer.name = "Layer";
    for (int16_t id : {0, 1, 2}) layer.channels.push_back({id, std::vector<uint8_t>(planeBytes, 9), psd::Compression::Raw, {}});
    plan.layers = {layer};
    plan.composite.assign(4, std::vector<uint8_t>(planeBytes, 0));
    return plan;
}

enum class Form { None, NegativeLayerCount, Mtrn, Mt16, Mt32 };

struct TransparencyCase {
    const char* name;
    uint16_t depth;
    Form form;
};

const TransparencyCase kTransparency[] = {
    {"NoneAt8", 8, Form::None},
    {"NoneAt16", 16, Form::None},
    {"NoneAt32", 32, Form::None},
    {"NegativeLayerCountAt8", 8, Form::NegativeLayerCount},
    {"NegativeLayerCountAt16", 16, Form::NegativeLayerCount},
    {"MtrnAt8", 8, Form::Mtrn},
    {"Mt16At16", 16, Form::Mt16},
    {"Mt32At32", 32, Form::Mt32},
};

class CompositeTransparency : public testing::TestWithParam<TransparencyCase> {};

TEST_P(CompositeTransparency, FromTheLayerCountOrADocumentBlock) {
    const TransparencyCase& c = GetParam();
    for (int version : {1, 2}) {
        SCOPED_TRACE(version == 2 ? "PSB" : "PSD");
        PsdDocumentPlan plan = Plan(version, c.depth);
        plan.negativeLayerCount = c.form == Form::NegativeLayerCount;
        const char* key = c.form == Form::Mtrn ? "Mtrn" : c.form == Form::Mt16 ? "Mt16" : "Mt32";
        if (c.form == Form::Mtrn || c.form == Form::Mt16 || c.form == Form::Mt32) plan.globalInfo = {{key, {}}};
        const psd::Document document = psd::ReadDocument(WritePsd(plan), "doc.psd");
        EXPECT_EQ(document.compositeHasTransparency, c.form != Form::None);
        EXPECT_EQ(document.layers.size(), 1u);
        EXPECT_TRUE(document.warnings.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, CompositeTransparency, testing::ValuesIn(kTransparency),
                         [](const testing::TestParamInfo<TransparencyCase>& info) { return info.param.name; });

// An image resource: signature, id, an empty name padded to even, length, data padded to even.
std::vector<uint8_t> Resource(uint16_t id, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out = Join({{'8', 'B', 'I', 'M'}, Big(id, 2), {0, 0}, Big(data.size(), 4), data});
    if (data.size() % 2 == 1) out.push_back(0);
    return out;
}

// The version information: version 1, the has-real-merged-data byte, then the writer's names.
std::vector<uint8_t> VersionInfo(uint8_t hasRealMergedData) {
    return Join({Big(1, 4), {hasRealMergedData}, Big(0, 4), Big(0, 4), Big(1, 4)});
}

TEST(VersionInformation, SaysWhetherTheCompositeIsStored) {
    const struct {
        const char* what;
        std::vector<uint8_t> resources;
        bool stored;
    } cases[] = {
        {"no resources", {}, true},
        {"real merged data", Resource(0x0421, VersionInfo(1)), true},
        {"no real merged data", Resource(0x0421, VersionInfo(0)), false},
        {"after a resource of odd length", Join({Resource(0x03ED, {1, 2, 3}), Resource(0x0421, VersionInfo(0))}), false},
        {"another resource only", Resource(0x0400, {5, 6}), true},
    };
    for (const auto& c : cases)
        for (int version : {1, 2}) {
            PsdDocumentPlan plan = Plan(version, 8);
            plan.imageResources = c.resources;
            const psd::Document document = psd::ReadDocument(WritePsd(plan), "doc.psd");
            EXPECT_EQ(document.compositeStored, c.stored) << c.what;
            EXPECT_TRUE(document.warnings.empty()) << c.what << ": " << document.warnings.front();
        }
}

// The colour profile (0x040F) is kept as its bytes; the resolution (0x03ED) is pixels per inch in
// 16.16 fixed point, each axis followed by two unit fields; a resolution block of another size is
// left alone.
TEST(ImageResources, KeepTheColourProfileAndTheResolution) {
    const std::vector<uint8_t> profile{'a', 'c', 's', 'p', 1, 2, 3};
    const std::vector<uint8_t> resolution = Join({Big(300u << 16, 4), Big(1, 2), Big(2, 2), Big(0x00488000, 4), Big(1, 2), Big(2, 2)});
    const struct {
        const char* what;
        std::vector<uint8_t> resources;
        size_t profileBytes;
        double pixelsPerInchX, pixelsPerInchY;
    } cases[] = {
        {"none", {}, 0, 0, 0},
        {"profile and resolution", Join({Resource(0x040F, profile), Resource(0x03ED, resolution)}), 7, 300, 72.5},
        {"resolution of another size", Resource(0x03ED, {1, 2, 3}), 0, 0, 0},
    };
    for (const auto& c : cases) {
        PsdDocumentPlan plan = Plan(1, 8);
        plan.imageResources = c.resources;
        const psd::Document document = psd::ReadDocument(WritePsd(plan), "doc.psd");
        EXPECT_EQ(document.iccProfile.size(), c.profileBytes) << c.what;
        if (c.profileBytes) {
            EXPECT_EQ(document.iccProfile, profile) << c.what;
        }
        EXPECT_EQ(document.pixelsPerInchX, c.pixelsPerInchX) << c.what;
        EXPECT_EQ(document.pixelsPerInchY, c.pixelsPerInchY) << c.what;
        EXPECT_TRUE(document.warnings.empty()) << c.what;
    }
}

// An `lfx2` descriptor: a scale item, then the master switch.
std::vector<uint8_t> ObjectEffects(bool on) {
    const std::string master = "masterFXSwitch";
    return Join({Big(0, 4), Big(16, 4),                        // object effects version, descriptor version
                 Big(1, 4), {0, 0},                            // the descriptor's name: one NUL
                 Big(0, 4), {'n', 'u', 'l', 'l'}, Big(2, 4),   // class id, two items
                 Big(0, 4), {'S', 'c', 'l', ' '}, {'U', 'n', 't', 'F'}, {'#', 'P', 'r', 'c'},
                 Big(std::bit_cast<uint64_t>(100.0), 8),
                 Big(master.size(), 4), std::vector<uint8_t>(master.begin(), master.end()), {'b', 'o', 'o', 'l'},
                 {static_cast<uint8_t>(on)}});
}

// An `lrFX` block: a drop shadow record, then the common state with its visible flag.
std::vector<uint8_t> LegacyEffects(bool visible) {
    return Join({Big(0, 2), Big(2, 2),                                              // version, two effects
                 {'8', 'B', 'I', 'M'}, {'d', 's', 'd', 'w'}, Big(4, 4), Big(0, 4),  // a shadow, cut short
                 {'8', 'B', 'I', 'M'}, {'c', 'm', 'n', 'S'}, Big(7, 4), Big(0, 4), {static_cast<uint8_t>(visible)},
                 {0, 0}});
}

TEST(LayerBlocks, FillOpacityAndEffects) {
    const struct {
        const char* what;
        std::vector<PsdInfoBlock> blocks;
        uint8_t fillOpacity;
        bool hasEffects, effectsEnabled;
    } cases[] = {
        {"none", {}, 255, false, false},
        {"fill opacity", {{"iOpa", {128, 0, 0, 0}}}, 128, false, false},
        {"effects on", {{"lfx2", ObjectEffects(true)}}, 255, true, true},
        {"effects off", {{"lfx2", ObjectEffects(false)}}, 255, true, false},
        {"legacy effects visible", {{"lrFX", LegacyEffects(true)}}, 255, true, true},
        {"legacy effects hidden", {{"lrFX", LegacyEffects(false)}}, 255, true, false},
        {"both, the descriptor decides", {{"lrFX", LegacyEffects(true)}, {"lfx2", ObjectEffects(false)}}, 255, true, false},
        {"all three", {{"iOpa", {0, 0, 0, 0}}, {"lfx2", ObjectEffects(true)}}, 0, true, true},
    };
    for (const auto& c : cases)
        for (int version : {1, 2}) {
            PsdDocumentPlan plan = Plan(version, 8);
            plan.layers[0].extraInfo = c.blocks;
            const psd::Document document = psd::ReadDocument(WritePsd(plan), "doc.psd");
            const psd::Layer& layer = document.layers[0];
            EXPECT_EQ(layer.fillOpacity, c.fillOpacity) << c.what;
            EXPECT_EQ(layer.hasEffects, c.hasEffects) << c.what;
            EXPECT_EQ(layer.effectsEnabled, c.effectsEnabled) << c.what;
            EXPECT_TRUE(layer.warnings.empty()) << c.what << ": " << layer.warnings.front();
        }
}

}  // namespace
}  // namespace liro::test
