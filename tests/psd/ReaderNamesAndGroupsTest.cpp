// Layer names to UTF-8 and group paths from the order of group records and dividers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "psd/ByteReader.h"
#include "psd/Document.h"
#include "psd/LayerRecords.h"
#include "psd/Text.h"

namespace liro::psd {
namespace {

// Feeds hand-built input to the name decoders and to AssignGroupPaths, without opening a document.
// The name tests pass raw bytes to Utf16BeToUtf8 or Latin1ToUtf8 and compare the UTF-8 that comes
// back. The group tests build a vector of Layer, bottom-most first with index equal to position,
// and AssignGroupPaths fills in group, parent, visibleInDocument and clippingBase in place.
// Expected values sit in vectors parallel to the layers, so a case needs one entry per record,
// dividers and group records included. The last test expects a ReadError instead of paths.
struct Utf16Case {
    // Becomes the test's name through the lambda below, so gtest needs it unique in the table and
    // made of letters, digits and underscores.
    const char* what;
    std::vector<uint8_t> bigEndian;
    std::string utf8;
};

class Utf16Name : public testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16Name, BecomesUtf8) {
    const Utf16Case& c = GetParam();
    // The count is in 16-bit units, not bytes, so a case needs an even number of bytes: 6 bytes
    // make the 3 units of "Sky".
    EXPECT_EQ(Utf16BeToUtf8(c.bigEndian.data(), c.bigEndian.size() / 2), c.utf8);
}

// The pair D83D DC7D gives 0x10000 + (0x3D << 10) + 0x7D = U+1F47D, four bytes in UTF-8. A
// surrogate without its partner becomes U+FFFD (EF BF BD), and the unit after it is still decoded.
// That literal is split because "a" would otherwise be read as one more hex digit of \xBD; the
// inner NUL case passes a length because the string would otherwise end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16Name,
    testing::Values(Utf16Case{"ascii", {0, 'S', 0, 'k', 0, 'y'}, "Sky"},
                    Utf16Case{"two_byte", {0x04, 0x24, 0x04, 0x3e, 0x04, 0x3d}, "Фон"},
                    Utf16Case{"three_byte", {0x20, 0xac}, "\xE2\x82\xAC"},
                    Utf16Case{"surrogate_pair", {0xd8, 0x3d, 0xdc, 0x7d}, "\xF0\x9F\x91\xBD"},
                    Utf16Case{"lone_high_surrogate", {0xd8, 0x3d, 0, 'a'}, "\xEF\xBF\xBD" "a"},
                    Utf16Case{"lone_low_surrogate", {0xdc, 0x7d}, "\xEF\xBF\xBD"},
                    Utf16Case{"high_surrogate_at_end", {0, 'a', 0xd8, 0x3d}, "a\xEF\xBF\xBD"},
                    Utf16Case{"trailing_nul_dropped", {0, 'a', 0, 0}, "a"},
                    Utf16Case{"inner_nul_kept", {0, 0, 0, 'a'}, std::string("\0a", 2)},
                    Utf16Case{"empty", {}, ""}),
    [](const testing::TestParamInfo<Utf16Case>& info) { return std::string(info.param.what); });

TEST(PascalName, IsReadAsLatin1) {
    const uint8_t bytes[] = {'a', 0xe9, 0xff, 0x80};
    // 0x80 must come out as U+0080 (C2 80), which tells Latin-1 from Windows-1252, where that byte
    // is the euro sign.
    EXPECT_EQ(Latin1ToUtf8(bytes, 4), "a\xC3\xA9\xC3\xBF\xC2\x80");
}

// Layers as the file lists them, bottom-most first: (name, section) in, each layer's group out.
struct GroupCase {
    const char* what;
    std::vector<std::pair<const char*, SectionKind>> layers;
    std::vector<const char*> groups;
};

class GroupPaths : public testing::TestWithParam<GroupCase> {};

TEST_P(GroupPaths, FollowTheRecords) {
    const GroupCase& c = GetParam();
    std::vector<Layer> layers;
    for (const auto& [name, section] : c.layers) {
        Layer layer;
        // Taken before the push, so the size is still this layer's position.
        layer.index = static_cast<int>(layers.size());
        layer.name = name;
        layer.section = section;
        layers.push_back(layer);
    }
    const uint8_t file[1] = {};
    // The layers are already built, so this reader holds none of their data; its one-byte length
    // and file name matter for the size limit and the error text.
    ByteReader info(file, 1, "doc.psd", 0, 1, "layer information", "layer information");
    AssignGroupPaths(layers, info);
    std::vector<std::string> groups;
    for (const Layer& layer : layers) groups.push_back(layer.group);
    EXPECT_EQ(groups, std::vector<std::string>(c.groups.begin(), c.groups.end()));
}

using enum SectionKind;
// Paths are easiest to follow from the end of a list, the top of the stack. In "nested", Outer's
// own record is at top level, "mid" and Inner's record get "Outer", and "deep" gets "Outer/Inner".
// The divider under "deep" ends Inner and so is back in "Outer"; the lowest one ends Outer and
// gets "". A divider with no group open changes nothing, and a group without a divider reaches
// down to the first record.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupPaths,
    testing::Values(
        GroupCase{"no_groups", {{"a", Normal}, {"b", Normal}}, {"", ""}},
        GroupCase{"one_group", {{"bg", Normal}, {"end", GroupEnd}, {"in", Normal}, {"G", OpenGroup}}, {"", "", "G", ""}},
        GroupCase{"nested",
                  {{"end", GroupEnd}, {"end", GroupEnd}, {"deep", Normal}, {"Inner", ClosedGroup}, {"mid", Normal},
                   {"Outer", OpenGroup}, {"top", Normal}},
                  {"", "Outer", "Outer/Inner", "Outer", "Outer", "", ""}},
        GroupCase{"siblings",
                  {{"end", GroupEnd}, {"b", Normal}, {"B", OpenGroup}, {"end", GroupEnd}, {"a", Normal}, {"A", OpenGroup}},
                  {"", "B", "", "", "A", ""}},
        GroupCase{"divider_without_group", {{"end", GroupEnd}, {"a", Normal}}, {"", ""}},
        GroupCase{"extra_divider", {{"end", GroupEnd}, {"end", GroupEnd}, {"in", Normal}, {"G", OpenGroup}},
                  {"", "", "G", ""}},
        GroupCase{"group_never_closed", {{"in", Normal}, {"G", OpenGroup}}, {"G", ""}}),
    [](const testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.what); });

// The tree from the same order: each layer's parent (its group's record, -1 at top level; a
// divider beside its group's record), whether it is visible in the document (it and every
// enclosing group visible), and a clipped layer's base (the nearest sibling below that is not
// clipped itself; none at the bottom of a group).
struct TreeLayer {
    const char* name;
    SectionKind section;
    bool hidden = false;
    bool clipped = false;
};

struct TreeCase {
    const char* what;
    std::vector<TreeLayer> layers;
    std::vector<int> parents;
    std::vector<bool> visibleInDocument;
    // Indices into layers; -1 stands both for a layer that is not clipped and for a clipped one
    // that has no base.
    std::vector<int> clippingBases;
    std::vector<std::string> paths = {};  // group + "/" + name, when given: two trees may give the same
};

class LayerTree : public testing::TestWithParam<TreeCase> {};

TEST_P(LayerTree, FollowsTheRecords) {
    const TreeCase& c = GetParam();
    std::vector<Layer> layers;
    for (const TreeLayer& in : c.layers) {
        // The reference holds only until the next emplace_back, which may move the vector's
        // elements.
        Layer& layer = layers.emplace_back();
        layer.index = static_cast<int>(layers.size()) - 1;
        layer.name = in.name;
        layer.section = in.section;
        layer.visible = !in.hidden;
        layer.clipping = in.clipped ? 1 : 0;
    }
    const uint8_t file[1] = {};
    ByteReader info(file, 1, "doc.psd", 0, 1, "layer information", "layer information");
    AssignGroupPaths(layers, info);
    std::vector<int> parents, bases;
    std::vector<bool> visible;
    std::vector<std::string> paths;
    for (const Layer& layer : layers) {
        parents.push_back(layer.parent);
        visible.push_back(layer.visibleInDocument);
        bases.push_back(layer.clippingBase);
        paths.push_back(layer.group.empty() ? layer.name : layer.group + "/" + layer.name);
    }
    EXPECT_EQ(parents, c.parents);
    EXPECT_EQ(visible, c.visibleInDocument);
    EXPECT_EQ(bases, c.clippingBases);
    if (!c.paths.empty()) {
        EXPECT_EQ(paths, c.paths);
    }
}

// In "hidden_outer_group" Inner is visible itself but lies in hidden Outer, so it, "deep" and
// Inner's divider are all not visible, while Outer's divider has parent -1 and stays visible. In
// "clipped_group_and_the_layer_above_it" layer 4 passes over G, which is clipped itself, and
// shares base 0 with it. A base is a sibling: "clipped_to_a_group" gives the group's record 2, not
// the layer inside it.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayerTree,
    testing::Values(
        // A top-level layer named "a/b" and a layer "b" in group "a": one path, two parents.
        TreeCase{"a_slash_b_is_not_b_in_a",
                 {{"end", GroupEnd}, {"b", Normal}, {"a", OpenGroup}, {"a/b", Normal}},
                 {-1, 2, -1, -1}, {true, true, true, true}, {-1, -1, -1, -1}, {"end", "a/b", "a", "a/b"}},
        TreeCase{"hidden_group",
                 {{"end", GroupEnd}, {"in", Normal}, {"G", OpenGroup, true}, {"top", Normal}},
                 {-1, 2, -1, -1}, {true, false, false, true}, {-1, -1, -1, -1}},
        TreeCase{"hidden_outer_group",
                 {{"end", GroupEnd}, {"end", GroupEnd}, {"deep", Normal}, {"Inner", ClosedGroup}, {"Outer", OpenGroup, true}},
                 {-1, 4, 3, 4, -1}, {true, false, false, false, false}, {-1, -1, -1, -1, -1}},
        TreeCase{"hidden_layer_in_visible_group",
                 {{"end", GroupEnd}, {"in", Normal, true}, {"G", OpenGroup}},
                 {-1, 2, -1}, {true, false, true}, {-1, -1, -1}},
        TreeCase{"clipped_to_the_base_below",
                 {{"base", Normal}, {"c1", Normal, false, true}, {"c2", Normal, false, true}},
                 {-1, -1, -1}, {true, true, true}, {-1, 0, 0}},
        TreeCase{"clipped_at_the_bottom_of_a_group",
                 {{"below", Normal}, {"end", GroupEnd}, {"c", Normal, false, true}, {"G", OpenGroup}},
                 {-1, -1, 3, -1}, {true, true, true, true}, {-1, -1, -1, -1}},
        TreeCase{"clipped_to_a_group",
                 {{"end", GroupEnd}, {"in", Normal}, {"G", OpenGroup}, {"c", Normal, false, true}},
                 {-1, 2, -1, -1}, {true, true, true, true}, {-1, -1, -1, 2}},
        TreeCase{"clipped_group_and_the_layer_above_it",
                 {{"base", Normal}, {"end", GroupEnd}, {"in", Normal}, {"G", OpenGroup, false, true},
                  {"c", Normal, false, true}},
                 {-1, -1, 3, -1, -1}, {true, true, true, true, true}, {-1, -1, -1, 0, 0}},
        TreeCase{"clipped_inside_a_group",
                 {{"end", GroupEnd}, {"b", Normal}, {"c", Normal, false, true}, {"G", OpenGroup}},
                 {-1, 3, 3, -1}, {true, true, true, true}, {-1, -1, 1, -1}}),
    [](const testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.what); });

TEST(GroupPaths, MayTakeNoMoreThanTheFileJustifies) {
    // Every layer holds its whole path: 2000 nested groups of 600-character names would take
    // about a gigabyte for a file that does not hold a megabyte.
    std::vector<Layer> layers(2000);
    for (size_t i = 0; i < layers.size(); ++i) {
        layers[i].index = static_cast<int>(i);
        layers[i].name = std::string(600, 'g');
        // With no dividers each record stays open, so every layer lies inside all those above it
        // in the stack.
        layers[i].section = SectionKind::OpenGroup;
    }
    const uint8_t file[1] = {};
    ByteReader info(file, 1, "doc.psd", 0, 1, "layer information", "layer information");
    try {
        AssignGroupPaths(layers, info);
        FAIL() << "no error";
    } catch (const ReadError& error) {
        EXPECT_EQ(error.Kind(), ReadErrorKind::OutOfLimits);
        // The limit is 1 MiB plus 16 bytes. From the top, the first 58 non-empty paths total
        // 1028253 characters and the 59th brings them to 1063711, so the limit is passed long
        // before all 2000 are built.
        EXPECT_NE(std::string(error.what()).find(
                      ": group paths take more than 1048592 bytes, more than a file of 1 byte can justify"),
                  std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace liro::psd
