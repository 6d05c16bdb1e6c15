// What `liro export` is asked to do with a document.
#pragma once

#include <vector>

#include "png/PngWriter.h"

namespace liro::cli {

// The PNG encoder's settings, as the tool's options name them.
using png::PngLevel;
using png::PngOptions;

class DocumentColor;

struct ExportOptions {
    bool canvas = false;      // place each layer on a transparent image of the document's size
    std::vector<int> layers;  // the layer indices to export; empty: every layer
    bool visibleOnly = false; // export only the layers visible in the document
    PngOptions png;           // how the PNGs are compressed
    // --groups merged: each group at `groupDepth` (0 the top level) rendered as one PNG in place of
    // the layers inside it and those clipped to it.
    bool mergeGroups = false;
    int groupDepth = 0;
    int threads = 1;  // for compositing merged groups and a rendered composite
    bool composite = true;  // write composite.png (--no-composite: neither decoded nor rendered)
    const DocumentColor* color = nullptr;  // converts the pixels before they are encoded; not owned
};

}  // namespace liro::cli
