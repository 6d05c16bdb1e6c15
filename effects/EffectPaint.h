// The colours of gradient and pattern effects (overlays, strokes), laid out as the editor lays
// them over a layer: gradients in the layer's box (or the canvas's when not aligned with the
// layer), patterns from the document's pattern blocks with the effect's phase and scale.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "DrawStyle.h"
#include "draw/Pattern.h"
#include "psd/Document.h"

namespace liro::effects {

// What the paints of one document share: its patterns, read once when an effect first asks (from
// any thread: the reading is guarded).
class DocumentPaints {
public:
    explicit DocumentPaints(const psd::Document& document) : document_(document) {}

    // A maker for the effects of a layer whose box is `layerBounds`.
    PaintMaker For(const psd::Bounds& layerBounds);

private:
    const draw::Pattern* FindPattern(const std::string& id, std::string& problem);

    const psd::Document& document_;
    std::mutex lock_;
    bool patternsRead_ = false;
    std::map<std::string, draw::Pattern> patterns_;
    std::vector<std::string> patternWarnings_;
};

}  // namespace liro::effects
