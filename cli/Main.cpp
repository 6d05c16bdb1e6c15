// The `liro` tool; everything it does is in the liro_tool library, where the tests reach it.
#include <unistd.h>

#include <iostream>

#include "Tool.h"

int main(int argc, char** argv) {
    return liro::cli::RunTool(argc, argv, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
