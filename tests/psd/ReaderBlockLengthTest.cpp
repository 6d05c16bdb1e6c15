// The length field of additional information blocks: 8 bytes in PSB for the keys the format
// widens, 4 for every other key and for every key in PSD. Each key is written with the width the
// format gives it (stated here, not taken from the reader) in a layer record and at the document
// level, followed by a block whose effect shows that the reader found where it starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "psd/AdditionalInformation.h"
#include "psd/Document.h"
#include "PsdWriter.h"

namespace liro::test {
namespace {

const char* const kWideKeys[] = {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn",
                                 "Alph", "FMsk", "lnk2", "lnk3", "lnkE", "FXid", "FEid",
                                 "FELS", "PxSD", "pths", "extd", "extn", "cinf", "artd"};
const char* const kNarrowKeys[] = {"luni", "lsct", "iOpa", "lfx2", "Patt", "Txt2", "shmd", "lyid"};

struct KeyCase {
    std::string key;
    bool wide;  // in PSB
};

std::vector<KeyCase> Keys() {
    std::vector<KeyCase> keys;
    for (const char* key : kWideKeys) keys.push_back({key, true});
    for (const char* key : kNarrowKeys) keys.push_back({key, false});
    return keys;
}

// A `luni` block naming the layer "After".
PsdInfoBlock NameAfter() {
    std::vector<uint8_t> data{0, 0, 0, 5};
    for (char c : std::string("After")) data.insert(data.end(), {0, static_cast<uint8_t>(c)});
    return {"luni", data};
}

class BlockLength : public testing::TestWithParam<KeyCase> {};

TEST_P(BlockLength, InALayerRecordAndAtTheDocumentLevel) {
    const KeyCase& c = GetParam();
    for (int version : {1, 2}) {
        SCOPED_TRACE(version == 2 ? "PSB" : "PSD");
        const int lengthBytes = version == 2 && c.wide ? 8 : 4;
        // Four zero bytes read as an empty layer list where the key holds layers.
        const PsdInfoBlock tested{c.key, {0, 0, 0, 0}, "8BIM", lengthBytes};

        PsdDocumentPlan plan;
        plan.version = version;
        plan.width = 2;
        plan.height = 1;
        plan.composite = {{1, 2}, {3, 4}, {5, 6}};
        PsdLayerPlan layer;
        layer.bounds = {0, 0, 1, 2};
        layer.name = "Before";
        layer.extraInfo = {tested, NameAfter()};
        plan.layers = {layer};
        plan.globalInfo = {tested, {"Mtrn", {}, "8BIM", version == 2 ? 8 : 4}};

        const psd::Document document = psd::ReadDocument(WritePsd(plan), "doc.psd");
        EXPECT_TRUE(document.warnings.empty()) << document.warnings.front();
        EXPECT_TRUE(document.compositeHasTransparency);  // the `Mtrn` after the block was found
        ASSERT_EQ(document.layers.size(), 1u);
        EXPECT_TRUE(document.layers[0].warnings.empty()) << document.layers[0].warnings.front();
        EXPECT_EQ(document.layers[0].name, "After");  // the `luni` after the block was found
    }
}

TEST(BlockLength, TheReaderWidensExactlyTheseKeys) {
    for (const KeyCase& c : Keys()) EXPECT_EQ(psd::HasWideLength(c.key), c.wide) << c.key;
}

INSTANTIATE_TEST_SUITE_P(Keys, BlockLength, testing::ValuesIn(Keys()),
                         [](const testing::TestParamInfo<KeyCase>& info) { return info.param.key; });

}  // namespace
}  // namespace liro::test
