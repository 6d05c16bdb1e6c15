// Layer names to file names: nothing a layer is called may reach outside the output folder.
#include <gtest/gtest.h>

#include <string>

#include "cli/SafeName.h"

namespace liro::cli {
namespace {

struct SafeNameCase {
    const char* what;
    std::string name;
    std::string safe;
};

class SafeNameTest : public testing::TestWithParam<SafeNameCase> {};

TEST_P(SafeNameTest, ReducesTheName) { EXPECT_EQ(SafeName(GetParam().name), GetParam().safe); }

const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, four bytes

INSTANTIATE_TEST_SUITE_P(
    Names, SafeNameTest,
    testing::Values(SafeNameCase{"plain", "Sky", "Sky"},
                    SafeNameCase{"every safe byte kept", "aZ09._-", "aZ09._-"},
                    SafeNameCase{"parent folder", "../x", "___x"},
                    SafeNameCase{"two parents deep", "../../etc/passwd", "___.._etc_passwd"},
                    SafeNameCase{"slash", "a/b", "a_b"},
                    SafeNameCase{"backslash", "\\", "_"},
                    SafeNameCase{"leading dot", ".hidden", "_hidden"},
                    SafeNameCase{"only dots", "...", "___"},
                    SafeNameCase{"dots after the start stay", "a..b.", "a..b."},
                    SafeNameCase{"empty", "", "layer"},
                    SafeNameCase{"spaces", "Layer 1 copy", "Layer_1_copy"},
                    SafeNameCase{"emoji counts once", kEmoji, "_"},
                    SafeNameCase{"emoji between words", "a " + kEmoji + " b", "a___b"},
                    SafeNameCase{"two-byte letter", "caf\xC3\xA9", "caf_"},
                    SafeNameCase{"three-byte letter", "\xE6\x97\xA5", "_"},
                    SafeNameCase{"stray continuation bytes each count", "\x80\x80x", "__x"},
                    SafeNameCase{"cut-off sequence before a letter", "\xF0\x9F" "a", "_a"},
                    SafeNameCase{"bytes that are no UTF-8 lead", "\xFF\xFE", "__"},
                    SafeNameCase{"NUL", std::string("a\0b", 3), "a_b"},
                    SafeNameCase{"control characters", "a\tb\n", "a_b_"},
                    SafeNameCase{"colon and star", "C:*?", "C___"},
                    SafeNameCase{"very long", std::string(300, 'a'), std::string(kSafeNameLimit, 'a')},
                    SafeNameCase{"very long in emoji", [] {
                                     std::string name;
                                     for (int n = 0; n < 100; ++n) name += kEmoji;
                                     return name;
                                 }(),
                                 std::string(kSafeNameLimit, '_')}),
    [](const testing::TestParamInfo<SafeNameCase>& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

struct FileNameCase {
    int index;
    std::string name;
    std::string file;
};

TEST(LayerFileNameTest, PrefixesTheIndexWithAtLeastThreeDigits) {
    const FileNameCase cases[] = {
        {0, "Background", "000-Background.png"},
        {7, "a/b", "007-a_b.png"},
        {42, "", "042-layer.png"},
        {999, ".x", "999-_x.png"},
        {1234, "Sky", "1234-Sky.png"},
    };
    for (const FileNameCase& c : cases) EXPECT_EQ(LayerFileName(c.index, c.name), c.file) << c.index;
}

}  // namespace
}  // namespace liro::cli
