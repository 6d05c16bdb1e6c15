// The `liro` tool; everything it does is in the liro_tool library, where the tests reach it.
#include <malloc.h>
#include <unistd.h>

#include <iostream>

#include "TerminalText.h"
#include "Tool.h"

int main(int argc, char** argv) {
    // Two malloc arenas whatever the worker count: each further arena reserves 64 MiB of address
    // space, so that under a memory limit (prlimit --as) the workers would leave less for the work
    // the more of them there are. The large buffers are mapped on their own either way.
    mallopt(M_ARENA_MAX, 2);
    // Whatever the tool prints may quote the document's own text; none of it reaches the
    // terminal as a control sequence.
    liro::cli::TerminalSafeBuffer safeOut(std::cout.rdbuf()), safeErr(std::cerr.rdbuf());
    std::ostream out(&safeOut), err(&safeErr);
    return liro::cli::RunTool(argc, argv, out, err, isatty(STDERR_FILENO) != 0);
}
