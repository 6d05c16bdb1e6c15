// Layer names to file names: nothing a layer is called may reach outside the output folder.
#include <gtest/gtest.h>

#include <string>

#include "cli/SafeName.h"

namespace liro::cli {
namespace {

// The tests here pin how a layer's name becomes a file name: SafeName replaces what a file name
// must not hold, LayerFileName puts a zero-padded index before the result, and LayerIndexDigits
// picks the width of that index. Rows of SafeNameCase feed the parameterized test, where the name
// goes in and the expected text must come out byte for byte, and the row's description becomes the
// test's name. The two later tests walk through plain tables.
struct SafeNameCase {
    const char* what;
    std::string name;
    std::string safe;
};

class SafeNameTest : public testing::TestWithParam<SafeNameCase> {};

// A replaced character gives one underscore however many bytes it has, while each byte of
// malformed UTF-8 gives its own. Only dots at the very start of the input are replaced:
// "../../etc/passwd" becomes "___.._etc_passwd", with the second pair of dots kept.
TEST_P(SafeNameTest, ReducesTheName) { EXPECT_EQ(SafeName(GetParam().name), GetParam().safe); }

const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, four bytes

// The piece is repeated whole, so a character of several bytes is never split.
std::string Repeated(const std::string& piece, int times) {
    std::string text;
    for (int n = 0; n < times; ++n) text += piece;
    return text;
}

// The long rows show a limit of 64 bytes that never cuts a character: 16 emoji fill it exactly, 21
// three-byte letters stop at 63, and "a" with 15 emoji stops at 61 because one more would make 65.
// Some literals are split, as in "\x9F" "a", because a hex escape would otherwise take the next
// letter as a further digit. The NUL row passes a length, since the string would otherwise end at
// the NUL.
INSTANTIATE_TEST_SUITE_P(
    Names, SafeNameTest,
    testing::Values(SafeNameCase{"plain", "Sky", "Sky"},
                    SafeNameCase{"every ASCII letter digit and mark kept", "aZ09._- ,;:*?'\\", "aZ09._- ,;:*?'\\"},
                    SafeNameCase{"parent folder", "../x", "___x"},
                    SafeNameCase{"two parents deep", "../../etc/passwd", "___.._etc_passwd"},
                    SafeNameCase{"slash", "a/b", "a_b"},
                    SafeNameCase{"leading dot", ".hidden", "_hidden"},
                    SafeNameCase{"only dots", "...", "___"},
                    SafeNameCase{"one dot", ".", "_"},
                    SafeNameCase{"two dots", "..", "__"},
                    SafeNameCase{"dots after the start stay", "a..b.", "a..b."},
                    SafeNameCase{"empty", "", "layer"},
                    SafeNameCase{"spaces stay", "Layer 1 copy", "Layer 1 copy"},
                    SafeNameCase{"Cyrillic stays", "\xD0\xA4\xD0\xBE\xD0\xBD", "\xD0\xA4\xD0\xBE\xD0\xBD"},
                    SafeNameCase{"accented letter stays", "caf\xC3\xA9", "caf\xC3\xA9"},
                    SafeNameCase{"CJK stays", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
                    SafeNameCase{"emoji stays", "a " + kEmoji + " b", "a " + kEmoji + " b"},
                    SafeNameCase{"stray continuation bytes each replaced", "\x80\x80x", "__x"},
                    SafeNameCase{"cut-off sequence before a letter", "\xF0\x9F" "a", "__a"},
                    SafeNameCase{"bytes that are no UTF-8 lead", "\xFF\xFE", "__"},
                    SafeNameCase{"overlong slash", "a\xC0\xAF" "b", "a__b"},
                    SafeNameCase{"NUL", std::string("a\0b", 3), "a_b"},
                    SafeNameCase{"C0 controls", "a\tb\n\r\x1b", "a_b___"},
                    SafeNameCase{"DEL", "a\x7F", "a_"},
                    SafeNameCase{"C1 control", "a\xC2\x9B" "b", "a_b"},
                    SafeNameCase{"no-break space is a letter's kin, kept", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
                    SafeNameCase{"right-to-left override", "photo\xE2\x80\xAEgnp.exe", "photo_gnp.exe"},
                    SafeNameCase{"every embedding and override", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE", "_____"},
                    SafeNameCase{"every isolate", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "____"},
                    SafeNameCase{"neighbours of the bidirectional controls stay",
                                 "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
                                 "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
                    SafeNameCase{"a dot after a replaced leading character stays", "\x01.x", "_.x"},
                    SafeNameCase{"very long", std::string(300, 'a'), std::string(kSafeNameLimit, 'a')},
                    SafeNameCase{"very long in emoji: 16 whole characters", Repeated(kEmoji, 100), Repeated(kEmoji, 16)},
                    SafeNameCase{"very long in two-byte letters: 32 whole characters", Repeated("\xD0\xA4", 40),
                                 Repeated("\xD0\xA4", 32)},
                    SafeNameCase{"a character that would pass the bound is left out", "a" + Repeated(kEmoji, 16),
                                 "a" + Repeated(kEmoji, 15)},
                    SafeNameCase{"three-byte letters: 21 whole ones", Repeated("\xE6\x97\xA5", 30),
                                 Repeated("\xE6\x97\xA5", 21)}),
    [](const testing::TestParamInfo<SafeNameCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names and needs them
        // unique, so two descriptions must not differ in punctuation alone. "only dots" becomes
        // "only_dots".
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// The digits stand second here, but LayerFileName takes them last.
struct FileNameCase {
    int index;
    int digits;
    std::string name;
    std::string file;
};

TEST(LayerFileNameTest, PrefixesTheIndexZeroPadded) {
    // The name is reduced before the index goes in front, so ".x" loses its dot although it would
    // no longer lead the file name.
    const FileNameCase cases[] = {
        {0, 3, "Background", "000-Background.png"},
        {7, 3, "a/b", "007-a_b.png"},
        {42, 3, "", "042-layer.png"},
        {999, 3, ".x", "999-_x.png"},
        {5, 4, "Sky", "0005-Sky.png"},
        {1234, 4, "Sky", "1234-Sky.png"},
        {0, 5, "\xD0\xA4\xD0\xBE\xD0\xBD", "00000-\xD0\xA4\xD0\xBE\xD0\xBD.png"},
    };
    for (const FileNameCase& c : cases) EXPECT_EQ(LayerFileName(c.index, c.name, c.digits), c.file) << c.index;
}

// As many digits as the layer count has, never fewer than three: files sort in layer order.
TEST(LayerFileNameTest, IndexDigitsCoverTheLargestIndex) {
    // The width follows the layer count, not the largest index: 1000 layers get 4 digits although
    // their last index, 999, would fit in 3.
    const struct {
        size_t layers;
        int digits;
    } cases[] = {{0, 3}, {1, 3}, {999, 3}, {1000, 4}, {1001, 4}, {9999, 4}, {10000, 5}, {32767, 5}, {100001, 6}};
    for (const auto& c : cases) EXPECT_EQ(LayerIndexDigits(c.layers), c.digits) << c.layers << " layers";
}

}  // namespace
}  // namespace liro::cli
