// The lines the tool writes about a document on stderr: one per warning, one per failure, each
// starting with "liro:", text from the file escaped (TerminalText.h).
#pragma once

#include <string>

#include "layers/Failure.h"

namespace liro::cli {

// "liro: warning: doc.psd: <warning>\n"
std::string WarningLine(const std::string& documentName, const std::string& warning);

// "liro: doc.psd: layer 3 \"Sky\": <type>: <message>\n"; a reader error names the file and the
// place itself: "liro: doc.psd: layer 3 \"Sky\": channel 0: RLE data ends ...\n".
std::string FailureLine(const std::string& documentName, const layers::Failure& failure);

}  // namespace liro::cli
