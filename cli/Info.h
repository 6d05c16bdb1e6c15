// `liro info`: a readable listing of a document and its layers.
#pragma once

#include <ostream>

#include "psd/Document.h"

namespace liro::cli {

// A header line (file, format, size, colour mode, depth, channels, layers, composite, decoder),
// then one block per layer in the file's order, the bottom-most (index 0) first.
void PrintInfo(const psd::Document& document, std::ostream& out);

}  // namespace liro::cli
