// Text from a document (layer names, and the reader's messages that quote them) reaches the
// terminal through this filter, so that a name cannot carry control sequences that move the
// cursor, retitle the window or rewrite what the user sees.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace liro::cli {

// The text with every control character but line feed and tab shown as an escape: C0 bytes and
// DEL as \xNN, the C1 controls U+0080 to U+009F as \uNNNN, and bytes that are not UTF-8 as \xNN.
std::string EscapeForTerminal(std::string_view text);

// A stream buffer that escapes what is written through it, a line at a time, into `target`.
class TerminalSafeBuffer : public std::streambuf {
public:
    explicit TerminalSafeBuffer(std::streambuf* target) : target_(target) {}
    ~TerminalSafeBuffer() override { sync(); }

protected:
    int_type overflow(int_type character) override;
    int sync() override;

private:
    std::streambuf* target_;
    std::string line_;
};

}  // namespace liro::cli
