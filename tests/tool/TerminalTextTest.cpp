// What the tool prints passes through the terminal filter: control characters from a document's
// text are shown as escapes, everything else (UTF-8 names included) as it is.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/TerminalText.h"

namespace liro::cli {
namespace {

TEST(TerminalTextTest, EscapesControlsAndBrokenUtf8Only) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"layer 3 \"Sky\"", "layer 3 \"Sky\""},
        {"a line\nliro: forged", "a line\\nliro: forged"},  // a name cannot start a line of its own
        {"back\rliro: forged", "back\\rliro: forged"},
        {"tab\there", "tab\\there"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
        {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"space\b\x7f", "space\\x08\\u007f"},
        {"\xc2\x9b" "31m", "\\u009b31m"},                  // C1 CSI, well-formed UTF-8
        {"\xc2\x80\xc2\x9f\xc2\xa0", "\\u0080\\u009f\xc2\xa0"},  // U+00A0 is printable
        {"abc\xe2\x80\xae" "fdp.exe", "abc\\u202efdp.exe"},   // right-to-left override
        {"\xe2\x81\xa6x\xe2\x81\xa9", "\\u2066x\\u2069"},    // isolates
        {"\x9b" "31m", "\\x9b31m"},                        // a lone 8-bit CSI is not UTF-8
        {"\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80 \xd0\xa4", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80 \xd0\xa4"},
        {"\xc0\xaf", "\\xc0\\xaf"},                        // overlong '/'
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},        // past U+10FFFF
        {"cut \xe2\x82", "cut \\xe2\\x82"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeForTerminal(c.text), c.shown) << c.shown;
}

// Quoted names cannot end early or break the line: quotes and backslashes are escaped too.
TEST(TerminalTextTest, QuotedEscapesQuotesBackslashesAndControls) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"Sky", "\"Sky\""},
        {"", "\"\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\x", "\"C:\\\\x\""},
        {"two\nlines", "\"two\\nlines\""},
        {"\xd0\xa4\xd0\xbe\xd0\xbd", "\"\xd0\xa4\xd0\xbe\xd0\xbd\""},
        {"\x1b[1m\xff", "\"\\x1b[1m\\xff\""},
    };
    for (const auto& c : cases) EXPECT_EQ(Quoted(c.text), c.shown) << c.shown;
}

TEST(TerminalTextTest, BufferEscapesLineByLineAndOnFlush) {
    std::ostringstream target;
    {
        TerminalSafeBuffer buffer(target.rdbuf());
        std::ostream out(&buffer);
        out << "one \x1b" << "[1m\n";
        EXPECT_EQ(target.str(), "one \\x1b[1m\n");
        out << "\xc2";  // half a sequence stays until the line is complete
        EXPECT_EQ(target.str(), "one \\x1b[1m\n");
        out << "\x9b" << "two" << std::flush;
        EXPECT_EQ(target.str(), "one \\x1b[1m\n\\u009btwo");
        out << "\x07";
    }
    EXPECT_EQ(target.str(), "one \\x1b[1m\n\\u009btwo\\x07");
}

}  // namespace
}  // namespace liro::cli
