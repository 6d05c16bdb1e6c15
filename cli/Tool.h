// The `liro` command line: `info`, `export`, `render` and `composite` (liro(1) and a page per
// command in docs/man/). Exit codes: 0 success, 1 the file or a layer failed, 2 a usage error.
#pragma once

#include <ostream>

namespace liro::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Runs the tool with `out` and `err` in place of stdout and stderr; `progress` asks for one
// line per layer on `err` while exporting.
int RunTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool progress);

}  // namespace liro::cli
