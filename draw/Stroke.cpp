#include "Stroke.h"

#include <algorithm>
#include <cmath>

#include "psd/ByteReader.h"
#include "psd/Descriptor.h"

namespace liro::draw {
namespace {

constexpr int kGrid = 4;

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

StrokeCoverage::StrokeCoverage(const PathCoverage& path, const StrokeStyle& style)
    : path_(path), alignment_(style.alignment), reach_(style.alignment == StrokeAlignment::Centre ? style.width / 2 : style.width) {}

void StrokeCoverage::Row(int64_t left, int64_t row, std::span<float> out) const {
    std::fill(out.begin(), out.end(), 0.0f);
    if (!(reach_ > 0)) return;
    const double reachSquared = reach_ * reach_;
    const double top = static_cast<double>(row), bottom = top + 1;
    // Only the outline's pieces that come near this row.
    std::vector<PathCoverage::Segment> near;
    for (const PathCoverage::Segment& s : path_.Outline())
        if (std::min(s.y0, s.y1) - reach_ < bottom && std::max(s.y0, s.y1) + reach_ > top) near.push_back(s);
    if (near.empty()) return;
    PathCoverage::Spans inside;
    const double origin = static_cast<double>(left), width = static_cast<double>(out.size());
    for (int sy = 0; sy < kGrid; ++sy) {
        const double y = top + (sy + 0.5) / kGrid;
        if (alignment_ != StrokeAlignment::Centre) path_.SpansAt(y, origin, origin + width, inside);
        for (size_t x = 0; x < out.size(); ++x)
            for (int sx = 0; sx < kGrid; ++sx) {
                const double px = origin + static_cast<double>(x) + (sx + 0.5) / kGrid;
                bool close = false;
                for (const PathCoverage::Segment& s : near)
                    if (SquaredDistance(px, y, s) <= reachSquared) {
                        close = true;
                        break;
                    }
                if (!close) continue;
                if (alignment_ != StrokeAlignment::Centre) {
                    const bool in = std::any_of(inside.begin(), inside.end(), [&](const auto& span) { return px >= span.first && px < span.second; });
                    if (in != (alignment_ == StrokeAlignment::Inside)) continue;
                }
                out[x] += 1.0f / (kGrid * kGrid);
            }
    }
}

}  // namespace liro::draw
