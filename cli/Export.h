// `liro export`: one RGBA PNG per pixel layer, composite.png and manifest.json in a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "DocumentColor.h"
#include "Manifest.h"
#include "PngWriter.h"
#include "host/LayerDecoder.h"
#include "layers/DecodeType.h"
#include "psd/Document.h"
#include "layers/LayerImage.h"

namespace liro::cli {

struct ExportOptions {
    bool canvas = false;      // place each layer on a transparent image of the document's size
    std::vector<int> layers;  // the layer indices to export; empty: every layer
    bool visibleOnly = false; // export only the layers visible in the document
    PngOptions png;           // how the PNGs are compressed, on how many threads
    // --groups merged: each group at `groupDepth` (0 the top level) rendered as one PNG in place of
    // the layers inside it and those clipped to it.
    bool mergeGroups = false;
    int groupDepth = 0;
    int threads = 1;  // for compositing merged groups and a rendered composite
    bool composite = true;  // write composite.png (--no-composite: not even decoded)
    const DocumentColor* color = nullptr;  // converts the pixels before they are encoded; not owned
};

// Wall-clock seconds of each stage, added up over the layers and the composite (which run at the
// same time on several workers, so the sum may pass the export's own time).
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

// Takes each file of the export: its name in OUTDIR and its whole contents. Throws when the file
// cannot be stored; a PNG that fails so counts as its layer's failure.
using OutputSink = std::function<void(const std::string& name, std::span<const uint8_t> bytes)>;

// Exports to `output`: the composite, then the layers bottom-most first, then the manifest. A
// layer or composite that fails is described in the manifest and on `errors` ("liro: layer 3
// "Sky": <type>: <message>"), and the others still go out; the reader's warnings go to `errors`
// too ("liro: warning: doc.psd: <warning>"), and do not count as failures. A composite the file
// says is a placeholder is not written: composite.png is then the document rendered from its
// layers. `progress`, when given, gets one line per exported layer.
ExportResult ExportDocument(const psd::Document& document, const layers::LayerPlanes& planes, const OutputSink& output,
                            const ExportOptions& options, const host::LayerDecoder& decoder, std::ostream& errors,
                            std::ostream* progress);

// Exports into `outDir`, which must exist, each file through WriteOutputFile (OutputFile.h).
ExportResult ExportDocument(const psd::Document& document, const layers::LayerPlanes& planes,
                            const std::filesystem::path& outDir, const ExportOptions& options,
                            const host::LayerDecoder& decoder, std::ostream& errors, std::ostream* progress);

}  // namespace liro::cli
