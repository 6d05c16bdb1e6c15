#include "Stroke.h"

#include <algorithm>
#include <cmath>

#include "psd/ByteReader.h"
#include "psd/Descriptor.h"

namespace liro::draw {
namespace {

constexpr int kGrid = 8;

double SquaredDistance(double px, double py, const PathCoverage::Segment& s) {
    const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    const double length = dx * dx + dy * dy;
    double t = length > 0 ? ((px - s.x0) * dx + (py - s.y0) * dy) / length : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double x = s.x0 + t * dx - px, y = s.y0 + t * dy - py;
    return x * x + y * y;
}

}  // namespace

std::optional<StrokeStyle> ReadStroke(const psd::Document& document, const psd::Layer& layer, std::vector<std::string>& problems) {
    const psd::InformationArea* area = layer.FindInformation("vstk");
    if (area == nullptr) return std::nullopt;
    psd::Descriptor stroke;
    try {
        psd::ByteReader data = psd::AreaOf(document, *area, "'vstk'");
        stroke = psd::ReadVersionedDescriptor(data);
    } catch (const psd::ReadError& failure) {
        problems.push_back("shape stroke not drawn: " + failure.Detail());
        return std::nullopt;
    }
    StrokeStyle style;
    style.enabled = stroke.BoolOr("strokeEnabled", false);
    style.fillEnabled = stroke.BoolOr("fillEnabled", true);
    // The width is in points at the stroke's resolution.
    const double resolution = stroke.NumberOr("strokeStyleResolution", 72);
    style.width = stroke.NumberOr("strokeStyleLineWidth", 1);
    if (const psd::DescriptorValue* width = stroke.Find("strokeStyleLineWidth"); width && width->unit == "#Pnt")
        style.width *= resolution / 72;
    if (!std::isfinite(style.width) || style.width < 0) style.width = 0;
    style.width = std::min(style.width, 10000.0);
    const std::string alignment = stroke.EnumOr("strokeStyleLineAlignment", "strokeStyleAlignCenter");
    style.alignment = alignment == "strokeStyleAlignInside"    ? StrokeAlignment::Inside
                      : alignment == "strokeStyleAlignOutside" ? StrokeAlignment::Outside
                                                               : StrokeAlignment::Centre;
    style.opacity = std::clamp(stroke.NumberOr("strokeStyleOpacity", 100) / 100, 0.0, 1.0);
    style.blendMode = stroke.EnumOr("strokeStyleBlendMode", "Nrml");
    if (!style.enabled) return style;
    if (const std::vector<psd::DescriptorValue>* dashes = stroke.List("strokeStyleLineDashSet"); dashes && !dashes->empty())
        problems.push_back("shape stroke's dashes not drawn; the stroke is drawn solid");
    if (style.blendMode != "Nrml") problems.push_back("shape stroke's blend mode '" + style.blendMode + "' drawn as normal");
    if (const psd::Descriptor* content = stroke.Object("strokeStyleContent")) {
        style.content.descriptor = *content;
        style.content.kind = content->Find("Grad") ? FillKind::Gradient : content->Find("Ptrn") ? FillKind::Pattern : FillKind::Solid;
    } else {
        problems.push_back("shape stroke without content; drawn black");
    }
    return style;
}

namespace {

bool Inside(const PathCoverage& path, double x, double y, PathCoverage::Spans& spans) {
    path.SpansAt(y, x - 1, x + 1, spans);
    return std::any_of(spans.begin(), spans.end(), [&](const auto& span) { return x >= span.first && x < span.second; });
}

}  // namespace

StrokeCoverage::StrokeCoverage(const PathCoverage& path, const StrokeStyle& style)
    : path_(path), alignment_(style.alignment), reach_(style.alignment == StrokeAlignment::Centre ? style.width / 2 : style.width) {
    // A piece is on the outline when one side of its middle is covered and the other is not.
    PathCoverage::Spans spans;
    for (const PathCoverage::Segment& s : path.Outline()) {
        const double dx = s.x1 - s.x0, dy = s.y1 - s.y0, length = std::hypot(dx, dy);
        if (!(length > 0)) continue;
        const double mx = (s.x0 + s.x1) / 2, my = (s.y0 + s.y1) / 2, nx = -dy / length * 0.01, ny = dx / length * 0.01;
        if (Inside(path, mx + nx, my + ny, spans) != Inside(path, mx - nx, my - ny, spans)) edge_.push_back(s);
    }
}


void StrokeCoverage::Row(int64_t left, int64_t row, std::span<float> stroke, std::span<float> overShape) const {
    std::fill(stroke.begin(), stroke.end(), 0.0f);
    std::fill(overShape.begin(), overShape.end(), 0.0f);
    if (!(reach_ > 0)) return;
    const double reachSquared = reach_ * reach_;
    const double top = static_cast<double>(row), bottom = top + 1;
    // Only the outline's pieces that come near this row.
    std::vector<PathCoverage::Segment> near;
    for (const PathCoverage::Segment& s : edge_)
        if (std::min(s.y0, s.y1) - reach_ < bottom && std::max(s.y0, s.y1) + reach_ > top) near.push_back(s);
    if (near.empty()) return;
    PathCoverage::Spans inside;
    const double origin = static_cast<double>(left), width = static_cast<double>(stroke.size());
    const float share = 1.0f / (kGrid * kGrid);
    for (int sy = 0; sy < kGrid; ++sy) {
        const double y = top + (sy + 0.5) / kGrid;
        path_.SpansAt(y, origin, origin + width, inside);
        size_t span = 0;
        for (size_t x = 0; x < stroke.size(); ++x)
            for (int sx = 0; sx < kGrid; ++sx) {
                const double px = origin + static_cast<double>(x) + (sx + 0.5) / kGrid;
                bool close = false;
                for (const PathCoverage::Segment& s : near)
                    if (SquaredDistance(px, y, s) <= reachSquared) {
                        close = true;
                        break;
                    }
                while (span < inside.size() && inside[span].second <= px) ++span;
                const bool in = span < inside.size() && inside[span].first <= px;
                if (!close || (alignment_ == StrokeAlignment::Inside && !in) || (alignment_ == StrokeAlignment::Outside && in)) continue;
                stroke[x] += share;
                if (in) overShape[x] += share;
            }
    }
}

}  // namespace liro::draw
