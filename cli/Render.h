// `liro render FILE OUT.png [--group PATH]`: the document, or one group as a sprite, rendered from
// its layers (compose/); a document without layer records is its stored merged image.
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

// Writes the PNG ("-": standard output, and the summary line goes to `err`); warnings and failures go to `err`, a summary line to `out`. Exit code 0, 1 when
// a layer could not be decoded, nothing is drawn or the file cannot be written (found before
// anything is rendered), 2 when the group is not there.
int RunRender(const RenderArguments& arguments, std::ostream& out, std::ostream& err);

}  // namespace liro::cli
