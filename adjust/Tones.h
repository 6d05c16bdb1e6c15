// The adjustments without settings to speak of: invert (`nvrt`), posterize (`post`: a number of
// levels per channel) and threshold (`thrs`: white where the pixel's luminance reaches a level).
// Posterize and threshold work on the sample itself, not a table, so their steps fall where the
// editor puts them at any depth.
#pragma once

#include <memory>

#include "compose/Adjustment.h"
#include "psd/ByteReader.h"

namespace liro::adjust {

std::shared_ptr<const compose::Adjustment> MakeInvert();

// `post`: the levels (2 to 255) as a 16-bit value, then 2 bytes the editor leaves zero.
int ReadPosterize(psd::ByteReader& data);
// Level k = floor(v * 255 * levels / 256) of an 8-bit sample v, drawn at floor(k * 255 / (levels - 1)).
std::shared_ptr<const compose::Adjustment> MakePosterize(int levels);

// `thrs`: the level (1 to 255) as a 16-bit value, then 2 zero bytes.
int ReadThreshold(psd::ByteReader& data);
// White where round(255 (0.30 r + 0.59 g + 0.11 b)) >= level, else black.
std::shared_ptr<const compose::Adjustment> MakeThreshold(int level);

}  // namespace liro::adjust
