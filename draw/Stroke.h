// Shape strokes (`vstk`): the band along a shape's path, inside it, centred on it or outside it,
// painted with a solid colour, a gradient or a pattern at its own opacity. The band is measured as
// the distance to the outline, so corners come out round whatever join the stroke names; dashes
// are drawn solid (both noted as problems).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Fill.h"
#include "Path.h"
#include "psd/Document.h"

namespace liro::draw {

enum class StrokeAlignment { Inside, Centre, Outside };

struct StrokeStyle {
    bool enabled = false;      // `strokeEnabled`
    bool fillEnabled = true;   // `fillEnabled`: false leaves the shape's inside empty
    double width = 1;          // pixels
    StrokeAlignment alignment = StrokeAlignment::Centre;
    double opacity = 1;        // `strokeStyleOpacity` / 100
    std::string blendMode;     // `strokeStyleBlendMode`, such as "Nrml"
    FillDescription content;   // `strokeStyleContent`: a colour, gradient or pattern
};

// The layer's `vstk`, or nothing without one. What is not drawn as described goes to `problems`.
std::optional<StrokeStyle> ReadStroke(const psd::Document& document, const psd::Layer& layer, std::vector<std::string>& problems);

// The stroke's coverage of pixels, measured on an 8 x 8 grid of points in each. The band follows
// the outline of what the path covers (where shapes combine, their inner edges are not stroked).
class StrokeCoverage {
public:
    StrokeCoverage(const PathCoverage& path, const StrokeStyle& style);
    // `stroke`: the share of each pixel the stroke covers; `overShape`: the share it covers
    // inside the path (where it lies over the fill).
    void Row(int64_t left, int64_t row, std::span<float> stroke, std::span<float> overShape) const;

private:
    const PathCoverage& path_;
    StrokeAlignment alignment_;
    double reach_;  // how far from the outline the band reaches
    std::vector<PathCoverage::Segment> edge_;  // the outline's pieces between inside and outside
};

}  // namespace liro::draw
