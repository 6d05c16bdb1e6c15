#include "Report.h"

#include "TerminalText.h"

namespace liro::cli {

std::string WarningLine(const std::string& documentName, const std::string& warning) {
    return "liro: warning: " + EscapeForTerminal(documentName) + ": " + EscapeForTerminal(warning) + "\n";
}

std::string FailureLine(const std::string& documentName, const layers::Failure& failure) {
    const std::string file = failure.type == "ReadError" ? std::string() : EscapeForTerminal(documentName) + ": ";
    return "liro: " + file + EscapeForTerminal(failure.Text()) + "\n";
}

}  // namespace liro::cli
