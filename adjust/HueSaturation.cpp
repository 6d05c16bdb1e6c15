#include "HueSaturation.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Color.h"
#include "ReadFields.h"

namespace liro::adjust {
namespace {

HueShift ReadShift(psd::ByteReader& data, int hueLow, int hueHigh, int saturationLow, double hueScale) {
    HueShift shift;
    shift.hue = FieldIn(data, hueLow, hueHigh, "hue/saturation hue") * hueScale;
    shift.saturation = FieldIn(data, saturationLow, 100, "hue/saturation saturation");
    shift.lightness = FieldIn(data, -100, 100, "hue/saturation lightness");
    return shift;
}

double Lighten(double value, double lightness) {
    return lightness >= 0 ? value + (1 - value) * lightness / 100 : value * (1 + lightness / 100);
}

// More saturation divides what is missing to full saturation (at +100 every colour that has any
// becomes fully saturated); less scales it down.
double Saturate(double saturation, double amount) {
    if (amount <= 0) return saturation * (1 + amount);
    if (amount >= 1) return saturation > 0 ? 1 : 0;
    return std::min(1.0, saturation / (1 - amount));
}

class HueSaturation final : public compose::Adjustment {
public:
    explicit HueSaturation(const HueSaturationSettings& settings) : settings_(settings) {}

    void Apply(float* rgba, int32_t count) const override {
        for (int32_t i = 0; i < count; ++i) {
            float* pixel = rgba + 4 * i;
            if (settings_.colorize)
                Colorize(pixel);
            else
                Shift(pixel);
        }
    }

private:
    void Colorize(float* pixel) const {
        const HueShift& c = settings_.colorization;
        const double r = pixel[0], g = pixel[1], b = pixel[2];
        const double lightness = Lighten((std::max({r, g, b}) + std::min({r, g, b})) / 2, c.lightness);
        FromHsl(Hsl{c.hue, c.saturation / 100, lightness}, pixel);
    }

    // Lightness first, towards white or black in RGB; then hue and saturation of the result. The
    // ranges' weights follow the pixel's own hue.
    void Shift(float* pixel) const {
        const Hsl original = ToHsl(pixel[0], pixel[1], pixel[2]);
        double hue = settings_.master.hue, saturation = 0, lightness = settings_.master.lightness;
        if (original.saturation > 0)
            for (const HueRange& range : settings_.ranges) {
                const double weight = RangeWeight(range, original.hue);
                hue += weight * range.shift.hue;
                saturation += weight * range.shift.saturation;
            }
        lightness = std::clamp(lightness, -100.0, 100.0);
        double rgb[3] = {pixel[0], pixel[1], pixel[2]};
        if (lightness != 0)
            for (double& channel : rgb) channel = Lighten(channel, lightness);
        Hsl hsl = ToHsl(rgb[0], rgb[1], rgb[2]);
        hsl.hue += hue;
        // The master's saturation, then the ranges' on its result.
        hsl.saturation = Saturate(hsl.saturation, settings_.master.saturation / 100);
        hsl.saturation = Saturate(hsl.saturation, std::clamp(saturation, -100.0, 100.0) / 100);
        FromHsl(hsl, pixel);
    }

    HueSaturationSettings settings_;
};

}  // namespace

HueSaturationSettings ReadHueSaturation(psd::ByteReader& data) {
    const uint16_t version = data.U16("hue/saturation version");
    if (version != 1 && version != 2)
        data.Fail(psd::ReadErrorKind::Unsupported, "hue/saturation version " + std::to_string(version));
    const bool legacy = version == 1;  // hue in -100..100 for -180..180
    HueSaturationSettings settings;
    settings.colorize = data.U8("hue/saturation colorize") != 0;
    data.Skip(1, "hue/saturation padding");
    settings.colorization = legacy ? ReadShift(data, -100, 100, -100, 1.8) : ReadShift(data, -180, 360, -100, 1);
    if (settings.colorization.hue < 0) settings.colorization.hue += 360;
    settings.master = ReadShift(data, legacy ? -100 : -180, legacy ? 100 : 180, -100, legacy ? 1.8 : 1);
    for (HueRange& range : settings.ranges) {
        for (double& bound : range.bounds) bound = FieldIn(data, -360, 720, "hue/saturation range");
        range.shift = ReadShift(data, legacy ? -100 : -180, legacy ? 100 : 180, -100, legacy ? 1.8 : 1);
    }
    return settings;
}

double RangeWeight(const HueRange& range, double hue) {
    const auto& [start, full, fullEnd, end] = range.bounds;
    // The hue as degrees past the range's start, 0 to 360.
    double offset = std::fmod(hue - start, 360.0);
    if (offset < 0) offset += 360;
    const double rise = std::fmod(full - start + 360.0, 360.0), sustain = std::fmod(fullEnd - start + 360.0, 360.0),
                 fall = std::fmod(end - start + 360.0, 360.0);
    if (offset > fall) return 0;
    if (offset < rise) return rise > 0 ? offset / rise : 1;
    if (offset <= sustain) return 1;
    return fall > sustain ? (fall - offset) / (fall - sustain) : 0;
}

std::shared_ptr<const compose::Adjustment> MakeHueSaturation(const HueSaturationSettings& settings) {
    return std::make_shared<HueSaturation>(settings);
}

}  // namespace liro::adjust
