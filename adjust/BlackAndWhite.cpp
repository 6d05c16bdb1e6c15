#include "BlackAndWhite.h"

#include <algorithm>

#include "ReadFields.h"

namespace liro::adjust {
namespace {

class BlackAndWhite final : public compose::Adjustment {
public:
    explicit BlackAndWhite(const BlackAndWhiteSettings& settings)
        : settings_(settings), tint_(ToHsl(settings.tintColor.r, settings.tintColor.g, settings.tintColor.b)) {}

    void Apply(float* rgba, int32_t count) const override {
        for (int32_t i = 0; i < count; ++i) {
            float* pixel = rgba + 4 * i;
            const double gray = std::clamp(BlackAndWhiteGray(settings_, pixel[0], pixel[1], pixel[2]), 0.0, 1.0);
            if (settings_.tint)  // the tint's hue and saturation at the gray's lightness
                FromHsl(Hsl{tint_.hue, tint_.saturation, gray}, pixel);
            else
                pixel[0] = pixel[1] = pixel[2] = static_cast<float>(gray);
        }
    }

private:
    BlackAndWhiteSettings settings_;
    Hsl tint_;
};

}  // namespace

BlackAndWhiteSettings ReadBlackAndWhite(const psd::Descriptor& descriptor, const psd::ByteReader& place) {
    BlackAndWhiteSettings settings;
    const char* keys[6] = {"Rd  ", "Yllw", "Grn ", "Cyn ", "Bl  ", "Mgnt"};
    for (int i = 0; i < 6; ++i) {
        settings.weights[i] = descriptor.NumberOr(keys[i], settings.weights[i]);
        if (!(settings.weights[i] >= -200 && settings.weights[i] <= 300))
            FailRange(place, "black & white weight", settings.weights[i], -200, 300);
    }
    settings.tint = descriptor.BoolOr("useTint", false);
    if (const psd::Descriptor* color = descriptor.Object("tintColor")) {
        settings.tintColor = Rgb{std::clamp(color->NumberOr("Rd  ", 0) / 255, 0.0, 1.0),
                                 std::clamp(color->NumberOr("Grn ", 0) / 255, 0.0, 1.0),
                                 std::clamp(color->NumberOr("Bl  ", 0) / 255, 0.0, 1.0)};
    }
    return settings;
}

double BlackAndWhiteGray(const BlackAndWhiteSettings& settings, double r, double g, double b) {
    const double values[3] = {r, g, b};
    int top = 0, bottom = 0;
    for (int c = 1; c < 3; ++c) {
        if (values[c] > values[top]) top = c;
        if (values[c] < values[bottom]) bottom = c;
    }
    if (top == bottom) return r;  // gray already
    const int middle = 3 - top - bottom;
    // Primaries red 0, green 2, blue 4; the secondary of two channels is the one lacking the third:
    // yellow 1 (no blue), cyan 3 (no red), magenta 5 (no green).
    const int primary = 2 * top;
    const int secondary = bottom == 2 ? 1 : (bottom == 0 ? 3 : 5);
    return values[bottom] + (values[middle] - values[bottom]) * settings.weights[secondary] / 100 +
           (values[top] - values[middle]) * settings.weights[primary] / 100;
}

std::shared_ptr<const compose::Adjustment> MakeBlackAndWhite(const BlackAndWhiteSettings& settings) {
    return std::make_shared<BlackAndWhite>(settings);
}

}  // namespace liro::adjust
