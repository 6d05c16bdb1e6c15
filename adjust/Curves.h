// Curves (`curv`): per channel and for the composite, either points through which the editor
// draws a smooth curve or a mapping table of 256 levels (the pencil). The channel's curve applies
// first, then the composite's.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ChannelTables.h"
#include "compose/Adjustment.h"
#include "psd/ByteReader.h"

namespace liro::adjust {

struct CurvesChannel {
    int channel = 0;  // 0 the composite, then the document's channels from 1
    std::vector<std::pair<int, int>> points;  // (input, output) in 0..255, inputs increasing
    std::optional<std::array<uint8_t, 256>> map;  // the mapping-table form instead of points
};

struct CurvesSettings {
    std::vector<CurvesChannel> curves;
};

// The block: a form byte (0 points, 1 mapping table), a version (1 or 4), a bit per curve present,
// the curves; a `Crv ` tail, when present, lists every curve with its channel and replaces them.
CurvesSettings ReadCurves(psd::ByteReader& data);

// The editor's curve through the points at the 256 levels (0..255 in, 0..255 out): a natural
// cubic spline, flat beyond the end points, clamped to the range.
std::array<double, 256> CurveLevels(const std::vector<std::pair<int, int>>& points);

std::shared_ptr<const compose::Adjustment> MakeCurves(const CurvesSettings& settings, Channels channels);

}  // namespace liro::adjust
