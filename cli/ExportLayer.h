// `liro export FILE --layer X -o OUT.png`: one layer (or, with --groups merged, one merged group)
// to a named file, or to standard output with "-o -". No manifest, no composite.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "ImageFile.h"
#include "host/LayerDecoder.h"
#include "layers/DecodeType.h"
#include "psd/Document.h"

namespace liro::cli {

struct ExportLayerArguments {
    std::vector<int> selected;  // ResolveLayers' indices (LayerSelection.h); empty: every layer
    bool visibleOnly = false;
    bool canvas = false;
    bool mergeGroups = false;
    std::string outFile;
    OneImageOptions image;
};

// Writes the one image the selection draws. Exit code 0; 1 when the layer cannot be decoded or the
// file written; 2 (a usage message on `err`) when the selection draws no image or more than one.
int ExportOneLayer(const psd::Document& document, const layers::LayerPlanes& planes,
                   const host::LayerDecoder& decoder, const ExportLayerArguments& arguments, StageTimes& times,
                   std::ostream& out, std::ostream& err);

}  // namespace liro::cli
