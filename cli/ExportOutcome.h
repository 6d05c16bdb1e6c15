// What the work of one planned file came to: the file, or the failure that kept it from being
// written, and what a render has to say.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compose/DocumentRender.h"
#include "layers/Failure.h"
#include "layers/LayerImage.h"

namespace liro::cli {

// Wall-clock seconds of each stage, added up over the layers and the composite (which run at the
// same time on several workers, so the sum may pass the export's own time).
struct ExportTimings {
    layers::DecodeTimings decode;  // channels (the reader) and the library's jobs
    double png = 0;                // encoding the PNGs
    double write = 0;              // writing the files
};

struct ExportOutcome {
    std::vector<uint8_t> png;               // the file; empty when none is written
    std::string sha256;                     // of `png`
    std::optional<layers::Failure> failure; // why no file is written, when it failed
    // A render's (a rendered composite's, a merged group's):
    bool rendered = false;                   // the render returned
    std::vector<std::string> warnings;       // what it draws differently, and damage read around
    std::vector<layers::Failure> layerErrors;  // its layers that could not be decoded; the first is `failure`
    compose::Region region;                  // where its image lies, in document pixels
    // --effects: the effects baked into a layer's image and where the grown image lies.
    std::vector<std::string> effectsDrawn;
    std::optional<compose::Placement> effectBounds;
    ExportTimings timings;

    bool OutOfMemory() const {
        if (failure && failure->outOfMemory) return true;
        for (const layers::Failure& error : layerErrors)
            if (error.outOfMemory) return true;
        return false;
    }
};

}  // namespace liro::cli
