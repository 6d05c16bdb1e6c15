#include "Gradient.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace liro::draw {
namespace {

constexpr double kLocationUnits = 4096;  // `Lctn` and `Intr` count in 4096ths

double Clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// The blend fraction between two stops at fraction f of the way, the midpoint m being where
// the two are half and half: each half of the segment stretched linearly.
double ThroughMidpoint(double f, double m) {
    m = std::clamp(m, 0.001, 0.999);
    return f < m ? 0.5 * f / m : 0.5 + 0.5 * (f - m) / (1 - m);
}

// The editor's smoothness eases each segment's ends, whatever the interpolation: the blend is a
// straight one moved toward a smoothstep by half the smoothness (measured on its saved fills at
// 40 % and 100 %, classic and linear).
double Smoothed(double u, double smoothness) {
    const double smooth = u * u * (3 - 2 * u);
    return u + 0.5 * smoothness * (smooth - u);
}

double ToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double FromLinear(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

struct Lab3 {
    double l, a, b;
};

Lab3 ToOklab(const Rgb& c) {
    const double r = ToLinear(c.r), g = ToLinear(c.g), b = ToLinear(c.b);
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s, 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

Rgb FromOklab(const Lab3& c) {
    const double l = std::pow(c.l + 0.3963377774 * c.a + 0.2158037573 * c.b, 3);
    const double m = std::pow(c.l - 0.1055613458 * c.a - 0.0638541728 * c.b, 3);
    const double s = std::pow(c.l - 0.0894841775 * c.a - 1.2914855480 * c.b, 3);
    return {Clamp01(FromLinear(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s)),
            Clamp01(FromLinear(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s)),
            Clamp01(FromLinear(-0.0041960863 * l - 0.7034186147 * m + 1.7076127010 * s))};
}

Rgb Blend(const Rgb& from, const Rgb& to, double w, GradientInterpolation method) {
    switch (method) {
        case GradientInterpolation::Linear: {
            const auto mix = [w](double a, double b) { return Clamp01(FromLinear(ToLinear(a) + (ToLinear(b) - ToLinear(a)) * w)); };
            return {mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b)};
        }
        case GradientInterpolation::Perceptual: {
            const Lab3 a = ToOklab(from), b = ToOklab(to);
            return FromOklab({a.l + (b.l - a.l) * w, a.a + (b.a - a.a) * w, a.b + (b.b - a.b) * w});
        }
        case GradientInterpolation::Classic:
        default:
            return {from.r + (to.r - from.r) * w, from.g + (to.g - from.g) * w, from.b + (to.b - from.b) * w};
    }
}

// The segment around t of a sorted list of stops: the stop at or before t and the next one, and
// how far between them t lies (0 outside the stops' span).
template <typename Stop>
void Segment(const std::vector<Stop>& stops, double t, size_t& first, size_t& second, double& fraction) {
    if (t <= stops.front().location) {
        first = second = 0;
        fraction = 0;
        return;
    }
    if (t >= stops.back().location) {
        first = second = stops.size() - 1;
        fraction = 0;
        return;
    }
    // The first stop past t (binary search: a file may list many stops).
    const auto past = std::upper_bound(stops.begin(), stops.end(), t, [](double value, const Stop& stop) { return value < stop.location; });
    size_t next = static_cast<size_t>(past - stops.begin());
    while (next > 1 && stops[next - 1].location >= t) --next;  // t on a stop: the segment that ends there
    first = next - 1;
    second = next;
    const double span = stops[second].location - stops[first].location;
    fraction = span > 0 ? (t - stops[first].location) / span : 1;
}

double Location(const psd::Descriptor& stop) { return Clamp01(stop.NumberOr("Lctn", 0) / kLocationUnits); }
double Midpoint(const psd::Descriptor& stop) { return Clamp01(stop.NumberOr("Mdpn", 50) / 100); }

}  // namespace

GradientInterpolation InterpolationNamed(std::string_view value) {
    if (value == "Lnr ") return GradientInterpolation::Linear;
    if (value == "Perc") return GradientInterpolation::Perceptual;
    return GradientInterpolation::Classic;
}

Gradient ReadGradient(const psd::Descriptor& grdn, std::string_view interpolation, std::vector<std::string>& problems) {
    Gradient gradient;
    gradient.name = grdn.TextOr("Nm  ", "");
    gradient.interpolation = InterpolationNamed(interpolation);
    gradient.noise = grdn.EnumOr("GrdF", "CstS") == "ClNs";
    gradient.smoothness = Clamp01(grdn.NumberOr("Intr", kLocationUnits) / kLocationUnits);
    if (const std::vector<psd::DescriptorValue>* stops = grdn.List("Clrs"))
        for (const psd::DescriptorValue& value : *stops) {
            if (!value.object) continue;
            GradientColourStop stop{Location(*value.object), Midpoint(*value.object), {}};
            // A stop may take the foreground or background colour (`Type` "FrgC"/"BckC"); the
            // file keeps the colour it had when saved, which is what the editor shows.
            std::string problem;
            if (std::optional<Rgb> colour = ColourAt(*value.object, "Clr ", &problem)) stop.colour = *colour;
            else problems.push_back("gradient colour stop: " + problem + "; taken as black");
            gradient.colours.push_back(stop);
        }
    if (const std::vector<psd::DescriptorValue>* stops = grdn.List("Trns"))
        for (const psd::DescriptorValue& value : *stops)
            if (value.object)
                gradient.opacities.push_back(GradientOpacityStop{Location(*value.object), Midpoint(*value.object),
                                                                 Clamp01(value.object->NumberOr("Opct", 100) / 100)});
    if (gradient.noise) {
        // The stand-in: each channel at the middle of its range (`Mnm `/`Mxm `, percent), opaque.
        problems.push_back("noise gradient: its random colours are not reproduced; drawn as the middle of its colour range");
        gradient.colours.clear();
        gradient.opacities.clear();
        double middle[3] = {0.5, 0.5, 0.5};
        const std::vector<psd::DescriptorValue>* low = grdn.List("Mnm ");
        const std::vector<psd::DescriptorValue>* high = grdn.List("Mxm ");
        if (low && high && low->size() >= 4 && high->size() >= 4)
            for (int c = 0; c < 3; ++c)
                middle[c] = Clamp01(((*low)[c + 1].Number().value_or(0) + (*high)[c + 1].Number().value_or(100)) / 200);
        gradient.colours.push_back({0, 0.5, Rgb{middle[0], middle[1], middle[2]}});
    }
    const auto byLocation = [](const auto& a, const auto& b) { return a.location < b.location; };
    std::stable_sort(gradient.colours.begin(), gradient.colours.end(), byLocation);
    std::stable_sort(gradient.opacities.begin(), gradient.opacities.end(), byLocation);
    if (gradient.colours.empty()) gradient.colours.push_back({});
    if (gradient.opacities.empty()) gradient.opacities.push_back({});
    return gradient;
}

Rgba Gradient::At(double t) const {
    t = Clamp01(t);
    size_t first, second;
    double fraction;
    Segment(colours, t, first, second, fraction);
    const double w = Smoothed(ThroughMidpoint(fraction, colours[second].midpoint), smoothness);
    const Rgb colour = first == second ? colours[first].colour : Blend(colours[first].colour, colours[second].colour, w, interpolation);
    Segment(opacities, t, first, second, fraction);
    const double v = Smoothed(ThroughMidpoint(fraction, opacities[second].midpoint), smoothness);
    const double opacity = first == second ? opacities[first].opacity
                                           : opacities[first].opacity + (opacities[second].opacity - opacities[first].opacity) * v;
    if (shownThroughFloatCurve) {
        const auto shown = [](double v) { return v > 0 ? std::pow(v, 0.4547069271758437) : 0.0; };
        return {static_cast<float>(shown(colour.r)), static_cast<float>(shown(colour.g)), static_cast<float>(shown(colour.b)),
                static_cast<float>(opacity)};
    }
    return {static_cast<float>(colour.r), static_cast<float>(colour.g), static_cast<float>(colour.b), static_cast<float>(opacity)};
}

GradientRamp::GradientRamp(const Gradient& gradient, int size) : last_(std::max(size, 2) - 1) {
    entries_.resize(static_cast<size_t>(last_) + 1);
    for (size_t i = 0; i < entries_.size(); ++i) entries_[i] = gradient.At(static_cast<double>(i) / last_);
}

GradientPlacement ReadGradientPlacement(const psd::Descriptor& descriptor) {
    GradientPlacement placement;
    const std::string type = descriptor.EnumOr("Type", "Lnr ");
    placement.shape = type == "Rdl "   ? GradientShape::Radial
                      : type == "Angl" ? GradientShape::Angle
                      : type == "Rflc" ? GradientShape::Reflected
                      : type == "Dmnd" ? GradientShape::Diamond
                                       : GradientShape::Linear;
    placement.angle = descriptor.NumberOr("Angl", 90);
    placement.scale = descriptor.NumberOr("Scl ", 100) / 100;
    if (!std::isfinite(placement.scale) || placement.scale < 0.0001) placement.scale = 0.0001;
    if (const psd::Descriptor* offset = descriptor.Object("Ofst")) {
        placement.offsetX = offset->NumberOr("Hrzn", 0);
        placement.offsetY = offset->NumberOr("Vrtc", 0);
    }
    placement.reverse = descriptor.BoolOr("Rvrs", false);
    placement.alignWithLayer = descriptor.BoolOr("Algn", true);
    placement.dither = descriptor.BoolOr("Dthr", false);
    return placement;
}

GradientField::GradientField(const GradientPlacement& placement, const Box& box)
    : shape_(placement.shape), reverse_(placement.reverse) {
    const double width = box.right - box.left, height = box.bottom - box.top;
    const double finiteAngle = std::isfinite(placement.angle) ? placement.angle : 0;
    angleRadians_ = finiteAngle * std::numbers::pi / 180;
    // A reversed linear gradient is the gradient turned half a turn (its ends round as that
    // one's do); the others run from the centre outward and reverse their colours.
    const bool turned = reverse_ && shape_ == GradientShape::Linear;
    const double laidAngle = turned ? angleRadians_ + std::numbers::pi : angleRadians_;
    if (turned) reverse_ = false;
    const double directionX = std::cos(laidAngle), directionY = -std::sin(laidAngle);
    const double offsetX = std::isfinite(placement.offsetX) ? placement.offsetX : 0;
    const double offsetY = std::isfinite(placement.offsetY) ? placement.offsetY : 0;
    const double centreX = box.left + width / 2 + offsetX / 100 * width;
    const double centreY = box.top + height / 2 + offsetY / 100 * height;
    // The span from one side of the box to the other along the angle, through the centre: at
    // 100 % the gradient meets the box's edges; radial, diamond and reflected gradients take
    // half of it as their radius.
    const double acrossX = std::abs(directionX) > 1e-12 ? width / std::abs(directionX) : HUGE_VAL;
    const double acrossY = std::abs(directionY) > 1e-12 ? height / std::abs(directionY) : HUGE_VAL;
    const double half = std::min(acrossX, acrossY) * placement.scale / 2;
    // The editor lays the gradient out on whole pixels: the centre rounded down, the end the
    // centre plus the half span rounded down, the start (linear) the centre minus the half span
    // rounded toward zero (measured on its fills: a 100.14 % scale draws as 100 %, an offset of
    // -0.6 pixels as -1, a half span of (16, -9.24) ends at (16, -10) and starts at (-16, 9)).
    const auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
    const auto down = [&](double v) { return std::floor(finite(v) + 1e-6); };  // cos 90 is not 0
    const auto towardZero = [&](double v) { return std::trunc(finite(v) + (v < 0 ? -1e-6 : 1e-6)); };
    const double centreWholeX = down(centreX), centreWholeY = down(centreY);
    const double halfX = directionX * half, halfY = directionY * half;
    double endX = centreWholeX + down(halfX), endY = centreWholeY + down(halfY);
    startX_ = shape_ == GradientShape::Linear ? centreWholeX - towardZero(halfX) : centreWholeX;
    startY_ = shape_ == GradientShape::Linear ? centreWholeY - towardZero(halfY) : centreWholeY;
    double squared = (endX - startX_) * (endX - startX_) + (endY - startY_) * (endY - startY_);
    if (!(squared > 0)) {  // a gradient shorter than a pixel: a step at the start
        endX = startX_ + directionX * 1e-6;
        endY = startY_ + directionY * 1e-6;
        squared = 1e-12;
    }
    radius_ = std::sqrt(squared);
    axisX_ = (endX - startX_) / squared;
    axisY_ = (endY - startY_) / squared;
}

double GradientField::At(double x, double y) const {
    const double dx = x - startX_, dy = y - startY_;
    const double along = dx * axisX_ + dy * axisY_;  // 1 at the axis's end
    double t;
    switch (shape_) {
        case GradientShape::Linear: t = along; break;
        case GradientShape::Reflected: t = std::abs(along); break;
        case GradientShape::Radial: t = std::hypot(dx, dy) / radius_; break;
        case GradientShape::Diamond: {
            const double across = (-dx * axisY_ + dy * axisX_);
            t = std::abs(along) + std::abs(across);
            break;
        }
        case GradientShape::Angle:
        default: {
            // Clockwise on screen from the axis, one turn from 0 to 1.
            double turn = std::atan2(-dy, dx) - std::atan2(-axisY_, axisX_);
            turn = std::fmod(turn, 2 * std::numbers::pi);
            if (turn < 0) turn += 2 * std::numbers::pi;
            t = 1 - turn / (2 * std::numbers::pi);
            break;
        }
    }
    t = Clamp01(t);
    return reverse_ ? 1 - t : t;
}

}  // namespace liro::draw
