// The adjustments without settings to speak of: invert (`nvrt`), posterize (`post`: a number of
// levels per channel) and threshold (`thrs`: white where the pixel's luminance reaches a level).
// Both step on the sample's 8-bit level, as the editor does for 8-bit documents (the renderer
// blends 8-bit samples at every depth).
#pragma once

#include <memory>

#include "compose/Adjustment.h"
#include "psd/ByteReader.h"

namespace liro::adjust {

std::shared_ptr<const compose::Adjustment> MakeInvert();

// `post`: the levels (2 to 255) as a 16-bit value, then 2 bytes the editor leaves zero.
int ReadPosterize(psd::ByteReader& data);
// Level k = floor(level * levels / 256) of the sample's 8-bit level, drawn at floor(k * 255 / (levels - 1)).
std::shared_ptr<const compose::Adjustment> MakePosterize(int levels);

// `thrs`: the level (1 to 255) as a 16-bit value, then 2 zero bytes.
int ReadThreshold(psd::ByteReader& data);
// White where round(255 (0.30 r + 0.59 g + 0.11 b)) >= level, else black.
std::shared_ptr<const compose::Adjustment> MakeThreshold(int level);

}  // namespace liro::adjust
