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
        {"layer 3 \"Sky\"\n", "layer 3 \"Sky\"\n"},
        {"tab\there", "tab\there"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
        {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"back\rspace\b\x7f", "back\\x0dspace\\x08\\x7f"},
        {"\xc2\x9b" "31m", "\\u009b31m"},                  // C1 CSI, well-formed UTF-8
        {"\xc2\x80\xc2\x9f\xc2\xa0", "\\u0080\\u009f\xc2\xa0"},  // U+00A0 is printable
        {"\x9b" "31m", "\\x9b31m"},                        // a lone 8-bit CSI is not UTF-8
        {"\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80"},
        {"\xc0\xaf", "\\xc0\\xaf"},                        // overlong '/'
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},        // past U+10FFFF
        {"cut \xe2\x82", "cut \\xe2\\x82"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeForTerminal(c.text), c.shown) << c.shown;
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
