// `liro render FILE OUT.png [--group PATH]`: the document, or one group as a sprite, rendered from
// its layers (compose/). Also what `export` uses for merged groups and for the composite of a
// file that stores none.
#pragma once

#include <ostream>
#include <string>

#include "ImageFile.h"
#include "compose/DocumentRender.h"
#include "psd/Document.h"

namespace liro::cli {

struct RenderArguments {
    std::string file;
    std::string outFile;
    std::string group;  // "" for the whole document
    OneImageOptions image;  // --png-level, --to-srgb, --timings, --threads, progress
};

// Writes the PNG ("-" standard output, and then the summary line goes to `err`); warnings and layer errors go to `err`, a summary line to `out`. Exit code 0, 1
// when a layer could not be decoded, the group draws nothing or the file cannot be written, 2
// when the group is not there.
int RunRender(const RenderArguments& arguments, std::ostream& out, std::ostream& err);

// The render's own warnings and errors on `err`: "liro: warning: doc.psd: ..." and
// "liro: doc.psd: ...".
void ReportRender(const psd::Document& document, const compose::RenderResult& result, std::ostream& err);

}  // namespace liro::cli
