// Text from a document (layer names, and the reader's messages that quote them) reaches the
// terminal through these filters, so that a name cannot carry control sequences that move the
// cursor, retitle the window, forge a line of its own or rewrite what the user sees.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace liro::cli {

// The text with every control and format character (Utf8.h) shown as an escape: \n, \r and \t,
// the other C0 bytes as \xNN, DEL, the C1 controls and the bidirectional controls as \uNNNN, and
// bytes that are not UTF-8 as \xNN. Everything else, UTF-8 letters included, stays as it is.
std::string EscapeForTerminal(std::string_view text);

// The text between double quotes, escaped as EscapeForTerminal does and with `"` and `\` as
// \" and \\, so that a quote in a name cannot end it early: how names are printed.
std::string Quoted(std::string_view text);

// A stream buffer that escapes what is written through it into `target`, a line at a time: the
// tool's own line ends pass, anything else is escaped. Text a document controls is escaped where
// it is printed (EscapeForTerminal, Quoted), so its line feeds never reach this buffer raw.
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
