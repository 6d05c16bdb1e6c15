// `liro export`: one RGBA PNG per pixel layer, composite.png and manifest.json in a folder. The
// export plans (ExportPlan.h), runs the plan's work on the host's job system (ExportQueue.h) and
// describes plan and outcomes in the manifest (ExportManifest.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "ExportOptions.h"
#include "ExportOutcome.h"
#include "Manifest.h"
#include "png/PngWriter.h"
#include "WrittenFile.h"
#include "host/LayerDecoder.h"
#include "layers/DecodeType.h"
#include "layers/LayerImage.h"
#include "psd/Document.h"

namespace liro::cli {

struct ExportResult {
    Json manifest;                   // as written to manifest.json
    int layerFiles = 0;              // layer PNGs written
    bool composite = false;          // composite.png written
    int failures = 0;                // layers (and the composite) that failed
    std::vector<WrittenFile> files;  // what this export wrote, manifest.json aside
    ExportTimings timings;
};

// Takes each file of the export: its name in OUTDIR and its whole contents. Throws when the file
// cannot be stored; a PNG that fails so counts as its layer's failure.
using OutputSink = std::function<void(const std::string& name, std::span<const uint8_t> bytes)>;

// Exports to `output`: the composite, then the layers bottom-most first, then the manifest. A
// layer or composite that fails is described in the manifest and on `errors` (FailureLine,
// Report.h), and the others still go out; the reader's warnings go to `errors` too ("liro:
// warning: doc.psd: <warning>"), and do not count as failures. A composite the file says is a
// placeholder is not written: composite.png is then the document rendered from its layers.
// `progress`, when given, gets one line per exported layer. `earlierFiles`: files of earlier
// exports into the same place that are still there, listed in the manifest beside this one's
// unless this export replaces them.
ExportResult ExportDocument(const psd::Document& document, const layers::LayerPlanes& planes, const OutputSink& output,
                            const ExportOptions& options, const host::LayerDecoder& decoder, std::ostream& errors,
                            std::ostream* progress, const std::vector<WrittenFile>& earlierFiles = {});

// Exports into `outDir`, which must exist, each file through WriteOutputFile (OutputFile.h); the
// files earlier exports wrote there (EarlierExport.h) stay listed in the manifest.
ExportResult ExportDocument(const psd::Document& document, const layers::LayerPlanes& planes,
                            const std::filesystem::path& outDir, const ExportOptions& options,
                            const host::LayerDecoder& decoder, std::ostream& errors, std::ostream* progress);

}  // namespace liro::cli
