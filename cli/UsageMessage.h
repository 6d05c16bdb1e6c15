// The command line's own errors in liro's words: what the parser (CLI11) reports, rewritten.
#pragma once

#include <string>

namespace liro::cli {

// `parserText` is the parser's message, such as "A subcommand is required", "OUTDIR is required",
// "The following argument was not expected: --bogus", "--threads: 1 required N missing" or
// "--groups: x not in {layers,merged}"; `commands` lists the commands ("info, export, ...").
// Returns the message without "liro: " and without the hint.
std::string UsageMessage(const std::string& parserText, const std::string& commands);

}  // namespace liro::cli
