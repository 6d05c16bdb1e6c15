// `liro export`: one RGBA PNG per pixel layer, composite.png and manifest.json in a folder.
#pragma once

#include <filesystem>
#include <ostream>
#include <vector>

#include "DecodeType.h"
#include "Document.h"
#include "LayerDecoder.h"
#include "LayerImage.h"
#include "Manifest.h"
#include "PngWriter.h"

namespace liro::cli {

struct ExportOptions {
    bool canvas = false;      // place each layer on a transparent image of the document's size
    std::vector<int> layers;  // the layer indices to export; empty: every layer
    PngOptions png;           // how the PNGs are compressed, on how many threads
};

// Wall-clock seconds of each stage, added up over the layers and the composite.
struct ExportTimings {
    layers::DecodeTimings decode;  // channels (the reader) and the library's jobs
    double png = 0;                // encoding the PNGs
    double write = 0;              // writing the files
};

struct ExportResult {
    Json manifest;           // as written to manifest.json
    int layerFiles = 0;      // layer PNGs written
    bool composite = false;  // composite.png written
    int failures = 0;        // layers (and the composite) that failed
    ExportTimings timings;
};

// Exports into `outDir`, which must exist. A layer or composite that fails is described in the
// manifest and on `errors` ("liro: layer 3 "Sky": <type>: <message>"), and the others still go
// out. `progress`, when given, gets one line per exported layer.
ExportResult ExportDocument(const psd::Document& document, const layers::LayerPlanes& planes,
                            const std::filesystem::path& outDir, const ExportOptions& options,
                            const host::LayerDecoder& decoder, std::ostream& errors, std::ostream* progress);

}  // namespace liro::cli
