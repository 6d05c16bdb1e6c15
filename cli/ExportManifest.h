// manifest.json of an export: the document as Manifest.h describes it, with the plan for each
// file and what its work came to.
#pragma once

#include <vector>

#include "ExportOptions.h"
#include "ExportOutcome.h"
#include "ExportPlan.h"
#include "Manifest.h"
#include "WrittenFile.h"
#include "layers/DecodeType.h"
#include "layers/Failure.h"
#include "psd/Document.h"

namespace liro::cli {

// {"type", "kind" (null but for the reader's errors), "message"}
Json DescribeFailure(const layers::Failure& failure);

// The document, the decoder, the options and a place for the files list (StartManifest), the
// composite's entry (DescribeComposite) and each layer's (DescribeExportedLayer), and the files
// written (FinishManifest).
Json StartManifest(const psd::Document& document, const layers::LayerPlanes& planes, const ExportOptions& options);

// {"file", "stored", "rendered", "transparency", "error"} and a rendered composite's "warnings".
Json DescribeComposite(const psd::Document& document, const ExportOutcome& outcome, bool written);

// The layer as Manifest.h describes it, with "file", "reason" and "error"; "mergedInto" for a
// layer drawn into a merged group; a merged group's "layers", "warnings" and "mergedBounds".
// `outcome` is null for a record without work.
Json DescribeExportedLayer(const psd::Layer& layer, const PlannedFile& planned, const ExportOutcome* outcome,
                           bool written);

// "files": every file liro exports wrote into OUTDIR that is still there, this export's own.
void FinishManifest(Json& manifest, const std::vector<WrittenFile>& files);

Json DescribeWrittenFiles(const std::vector<WrittenFile>& files);

}  // namespace liro::cli
