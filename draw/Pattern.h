// The document's patterns (the `Patt`, `Pat2` and `Pat3` blocks after the layers: one record per
// pattern, its pixels in the "virtual memory array list" form) by their id, and a pattern laid
// over the plane with its phase and scale, as pattern fills, overlays and strokes tile it.
#pragma once

#include <liro/liro.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "psd/Document.h"

namespace liro::draw {

struct Pattern {
    std::string id;    // the `Idnt` that fills and effects name it by
    std::string name;
    int32_t width = 0, height = 0;
    std::vector<Color32> pixels;  // straight RGBA, rows top to bottom
};

// The patterns the document stores, by id. A record that cannot be read is skipped and noted in
// `warnings` ("patterns ('Patt'): ..."); the others stay usable. Sizes are checked against the
// block before anything is allocated.
std::map<std::string, Pattern> ReadPatterns(const psd::Document& document, std::vector<std::string>& warnings);

// How a pattern lies on the document: its top-left corner at `phase` (document pixels) and drawn
// at `scale` (1 = one pattern pixel per document pixel).
struct PatternPlacement {
    double phaseX = 0, phaseY = 0;
    double scale = 1;
};

// The pattern's colour at the document pixel whose top-left corner is (x, y): the pattern pixel
// under the pixel's centre, the tiles repeating in both directions.
Color32 SamplePattern(const Pattern& pattern, const PatternPlacement& placement, double x, double y);

}  // namespace liro::draw
