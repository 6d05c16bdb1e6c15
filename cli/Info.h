// `liro info`: a readable listing of a document and its layers.
#pragma once

#include <ostream>

#include "Manifest.h"
#include "psd/Document.h"

namespace liro::cli {

// A header line (file, format, size, colour mode, depth, channels, layers, composite, decoder),
// then one block per layer in the file's order, the bottom-most (index 0) first.
// Names and other text from the file are quoted or escaped (TerminalText.h).
void PrintInfo(const psd::Document& document, std::ostream& out);

// `info --brief`: one line for the document, then one per layer, as `identify` lists images:
//   doc.psd PSD 100x150 RGB 8-bit 3 channels 5 layers
//   doc.psd[3] pixel 16x16+36+57 visible opacity 255 norm "group/normal"
void PrintInfoBrief(const psd::Document& document, std::ostream& out);

// `info --json`: the manifest's description of the document and of every layer (Manifest.h),
// with decodeType (null when the library has no decoder for the file) and the composite's
// compression, whether it is stored and its transparency; nothing is decoded.
Json DescribeInfo(const psd::Document& document);
void PrintInfoJson(const psd::Document& document, std::ostream& out);

}  // namespace liro::cli
