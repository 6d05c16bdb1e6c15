#include "Color.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace liro::adjust {
namespace {

double HueChannel(double p, double q, double hue) {
    hue = std::fmod(hue, 360.0);
    if (hue < 0) hue += 360;
    if (hue < 60) return p + (q - p) * hue / 60;
    if (hue < 180) return q;
    if (hue < 240) return p + (q - p) * (240 - hue) / 60;
    return p;
}

double Encode(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

}  // namespace

Hsl ToHsl(double r, double g, double b) {
    const double high = std::max({r, g, b}), low = std::min({r, g, b});
    Hsl hsl{0, 0, (high + low) / 2};
    const double delta = high - low;
    if (delta <= 0) return hsl;
    hsl.saturation = hsl.lightness <= 0.5 ? delta / (high + low) : delta / (2 - high - low);
    double hue;
    if (high == r) hue = (g - b) / delta;
    else if (high == g) hue = 2 + (b - r) / delta;
    else hue = 4 + (r - g) / delta;
    hue *= 60;
    if (hue < 0) hue += 360;
    hsl.hue = hue;
    return hsl;
}

void FromHsl(const Hsl& hsl, float* rgb) {
    const double l = hsl.lightness, s = hsl.saturation;
    if (s <= 0) {
        rgb[0] = rgb[1] = rgb[2] = static_cast<float>(l);
        return;
    }
    const double q = l <= 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    rgb[0] = static_cast<float>(HueChannel(p, q, hsl.hue + 120));
    rgb[1] = static_cast<float>(HueChannel(p, q, hsl.hue));
    rgb[2] = static_cast<float>(HueChannel(p, q, hsl.hue - 120));
}

Rgb LabToRgb(double l, double a, double b) {
    const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    auto inverse = [](double t) { return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29); };
    const double x = 0.9642 * inverse(fx), y = inverse(fy), z = 0.8249 * inverse(fz);  // D50 white
    // XYZ (D50) to linear sRGB, the Bradford-adapted matrix.
    const double rl = 3.1338561 * x - 1.6168667 * y - 0.4906146 * z;
    const double gl = -0.9787684 * x + 1.9161415 * y + 0.0334540 * z;
    const double bl = 0.0719453 * x - 0.2289914 * y + 1.4052427 * z;
    return Rgb{Encode(rl), Encode(gl), Encode(bl)};
}

Rgb ReadColorRecord(psd::ByteReader& data, const char* what) {
    const uint16_t space = data.U16(what);
    uint16_t value[4];
    for (uint16_t& component : value) component = data.U16(what);
    switch (space) {
    case 0:  // RGB, 0..65535
        return Rgb{value[0] / 65535.0, value[1] / 65535.0, value[2] / 65535.0};
    case 1: {  // HSB: hue 0..65535 for the circle
        float rgb[3];
        const double v = value[2] / 65535.0, s = value[1] / 65535.0;
        const double lightness = v * (1 - s / 2);
        const double saturation = lightness <= 0 || lightness >= 1 ? 0 : (v - lightness) / std::min(lightness, 1 - lightness);
        FromHsl(Hsl{value[0] / 65535.0 * 360, saturation, lightness}, rgb);
        return Rgb{rgb[0], rgb[1], rgb[2]};
    }
    case 2:  // CMYK, 0 is full ink
        return Rgb{value[0] / 65535.0 * value[3] / 65535.0, value[1] / 65535.0 * value[3] / 65535.0,
                   value[2] / 65535.0 * value[3] / 65535.0};
    case 7:  // Lab: L 0..10000, a and b signed hundredths
        return LabToRgb(value[0] / 100.0, static_cast<int16_t>(value[1]) / 100.0, static_cast<int16_t>(value[2]) / 100.0);
    case 8:  // gray, 0..10000 of black
        return Rgb{1 - value[0] / 10000.0, 1 - value[0] / 10000.0, 1 - value[0] / 10000.0};
    default:
        data.Fail(psd::ReadErrorKind::Unsupported, std::string(what) + ": colour space " + std::to_string(space));
    }
}

}  // namespace liro::adjust
