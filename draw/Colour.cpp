/*
 * Reads a colour descriptor by the components it holds and converts it to RGB in [0, 1]. ColourAt
 * looks up a child object and hands it to ColourOf, which tries the object and then its direct
 * children through ReadComponents; that picks the colour space and calls the matching converter.
 * Out-of-range channels are clamped rather than refused, and failure is an empty result with an
 * optional message.
 */
#include "Colour.h"

#include <algorithm>
#include <cmath>

namespace liro::draw {
namespace {

// std::clamp would let NaN through, so it is caught first; infinity becomes 0 too, not 1.
double Clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

Rgb FromHsb(double hueDegrees, double saturation, double brightness) {
    double h = std::fmod(hueDegrees, 360.0);
    if (h < 0) h += 360.0;
    const double s = Clamp01(saturation), v = Clamp01(brightness);
    const double sector = h / 60.0;
    // A tiny negative hue can round to exactly 360 above, giving sector 6; held at 5 with f = 1 it
    // still comes out as the red of hue 0.
    const int i = std::min(static_cast<int>(sector), 5);
    const double f = sector - i;
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
        case 0: return {v, t, p};
        case 1: return {q, v, p};
        case 2: return {p, v, t};
        case 3: return {p, q, v};
        case 4: return {t, p, v};
        default: return {v, p, q};
    }
}

// Ink fractions to RGB as the CMYK decoder does: each channel (1 - ink) * (1 - black).
Rgb FromCmyk(double c, double m, double y, double k) {
    const double paper = 1 - Clamp01(k);
    return {(1 - Clamp01(c)) * paper, (1 - Clamp01(m)) * paper, (1 - Clamp01(y)) * paper};
}

// CIE Lab to sRGB through XYZ (white D65), the Lab decoder's formulas without its byte steps.
Rgb FromLab(double lightness, double a, double b) {
    const double fy = (lightness + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    // Undoes Lab's cube root, with the straight piece for dark values where the cube is 0.008856
    // or less.
    const auto t = [](double f) { return f * f * f > 0.008856 ? f * f * f : (f - 16.0 / 116.0) / 7.787; };
    const double x = 95.047 * t(fx), yy = 100.0 * t(fy), z = 108.883 * t(fz);
    // X, Y and Z run to about 100 and the coefficients divide that out: lightness 100 with a and b
    // at 0 gives about 1 in each channel.
    const double linear[3] = {0.032406 * x + (-0.015372) * yy - 0.004986 * z,
                              -0.009689 * x + 0.018758 * yy + 0.000415 * z,
                              0.000557 * x + (-0.00204) * yy + 0.01057 * z};
    double out[3];
    for (int i = 0; i < 3; ++i) {
        const double v = linear[i];
        out[i] = Clamp01(v > 0.0031308 ? 1.055 * std::pow(v, 1 / 2.4) - 0.055 : 12.92 * v);
    }
    return {out[0], out[1], out[2]};
}

// Number() gives an optional, so this tests that the item is numeric; a component of 0 still
// counts as present.
bool Has(const psd::Descriptor& d, const char* key) { return d.Find(key) != nullptr && d.Find(key)->Number(); }

// The first space with a telltale component wins, and its missing components count as 0.
std::optional<Rgb> ReadComponents(const psd::Descriptor& d) {
    if (Has(d, "redFloat") || Has(d, "Rd  ")) {
        if (Has(d, "redFloat"))
            return Rgb{Clamp01(d.NumberOr("redFloat", 0)), Clamp01(d.NumberOr("greenFloat", 0)),
                       Clamp01(d.NumberOr("blueFloat", 0))};
        return Rgb{Clamp01(d.NumberOr("Rd  ", 0) / 255), Clamp01(d.NumberOr("Grn ", 0) / 255),
                   Clamp01(d.NumberOr("Bl  ", 0) / 255)};
    }
    if (Has(d, "Brgh") || Has(d, "Strt"))
        return FromHsb(d.NumberOr("H   ", 0), d.NumberOr("Strt", 0) / 100, d.NumberOr("Brgh", 0) / 100);
    if (Has(d, "Cyn ") || Has(d, "Blck"))
        return FromCmyk(d.NumberOr("Cyn ", 0) / 100, d.NumberOr("Mgnt", 0) / 100, d.NumberOr("Ylw ", 0) / 100,
                        d.NumberOr("Blck", 0) / 100);
    if (Has(d, "Lmnc")) return FromLab(std::clamp(d.NumberOr("Lmnc", 0), 0.0, 100.0), d.NumberOr("A   ", 0), d.NumberOr("B   ", 0));
    if (Has(d, "Gry ")) {
        const double white = 1 - Clamp01(d.NumberOr("Gry ", 0) / 100);
        return Rgb{white, white, white};
    }
    return std::nullopt;
}

}  // namespace

std::optional<Rgb> ColourOf(const psd::Descriptor& colour, std::string* problem) {
    // The components decide, not the class id: book colours ("BkCl") carry the components of the
    // space they were picked in (Lab for most books), and some writers leave the class empty.
    if (std::optional<Rgb> rgb = ReadComponents(colour)) return rgb;
    // A book colour may keep its value one level down.
    for (const auto& [key, value] : colour.items)
        if (value.object)
            if (std::optional<Rgb> rgb = ReadComponents(*value.object)) return rgb;
    if (problem != nullptr) *problem = "colour of class '" + colour.classId + "' with no components it can be read from";
    return std::nullopt;
}

std::optional<Rgb> ColourAt(const psd::Descriptor& parent, const char* key, std::string* problem) {
    const psd::Descriptor* colour = parent.Object(key);
    if (colour == nullptr) {
        if (problem != nullptr) *problem = std::string("no colour ('") + key + "')";
        return std::nullopt;
    }
    return ColourOf(*colour, problem);
}

// 0.5 gives 127.5, which lround takes to 128.
uint8_t ToByte(double channel) { return static_cast<uint8_t>(std::lround(Clamp01(channel) * 255.0)); }

}  // namespace liro::draw
