// The `liro` tool; everything it does is in the liro_tool library, where the tests reach it.
#include <unistd.h>

#include <iostream>

#include "TerminalText.h"
#include "Tool.h"

int main(int argc, char** argv) {
    // Whatever the tool prints may quote the document's own text; none of it reaches the
    // terminal as a control sequence.
    liro::cli::TerminalSafeBuffer safeOut(std::cout.rdbuf()), safeErr(std::cerr.rdbuf());
    std::ostream out(&safeOut), err(&safeErr);
    return liro::cli::RunTool(argc, argv, out, err, isatty(STDERR_FILENO) != 0);
}
