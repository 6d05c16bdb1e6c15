// What a fill layer paints at each pixel, read from its description: a solid colour (`SoCo`), a
// gradient (`GdFl`) or a pattern (`PtFl`), or for a shape the same kinds kept as its fill content
// (`vscg`: a key, then the descriptor).
#pragma once

#include <liro/liro.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Colour.h"
#include "Gradient.h"
#include "Pattern.h"
#include "psd/Descriptor.h"
#include "psd/Document.h"

namespace liro::draw {

enum class FillKind { Solid, Gradient, Pattern };

struct FillDescription {
    FillKind kind = FillKind::Solid;
    std::string key;  // "SoCo", "GdFl" or "PtFl"
    psd::Descriptor descriptor;
};

// The layer's fill, or nothing when it is not a fill layer. A block that cannot be read is
// nothing too, with "<key>: <problem>" in `problems`.
std::optional<FillDescription> ReadFill(const psd::Document& document, const psd::Layer& layer,
                                        std::vector<std::string>& problems);

// A solid colour fill of `colour`, as a `SoCo` block would describe it.
FillDescription SolidFill(const Rgb& colour);

// "solid colour fill", "gradient fill", "pattern fill": how messages name the kind.
const char* FillName(FillKind kind);

// The fill's colours, one row of pixels at a time. Thread-safe once built.
class FillPainter {
public:
    // `alignBox`: the box a gradient lies in when it aligns with the layer (the layer's shape or
    // rectangle); unaligned gradients lie in the canvas. `patterns`: the document's, by id.
    // What cannot be drawn as the editor draws it goes to `problems`.
    FillPainter(const FillDescription& fill, const psd::Document& document, const Box& alignBox,
                const std::map<std::string, Pattern>& patterns, std::vector<std::string>& problems);

    // `out.size()` straight RGBA pixels from document column `left` on document row `row`.
    void Row(int64_t left, int64_t row, std::span<Color32> out) const;

private:
    FillKind kind_ = FillKind::Solid;
    Color32 solid_{0, 0, 0, 255};
    std::shared_ptr<const GradientRamp> ramp_;
    std::optional<GradientField> field_;
    std::shared_ptr<const Pattern> pattern_;
    PatternPlacement patternPlacement_;
};

}  // namespace liro::draw
