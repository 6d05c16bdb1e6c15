#include "BlackAndWhite.h"

#include <algorithm>

#include "ReadFields.h"

namespace liro::adjust {
namespace {

class BlackAndWhite final : public compose::Adjustment {
public:
    explicit BlackAndWhite(const BlackAndWhiteSettings& settings)
        : tint_(settings.tint), tintHsl_(ToHslF(static_cast<float>(settings.tintColor.r), static_cast<float>(settings.tintColor.g),
                                                 static_cast<float>(settings.tintColor.b))) {
        for (int i = 0; i < 6; ++i) weights_[i] = static_cast<float>(settings.weights[i] / 100);
    }

    void Apply(float* rgba, int32_t count) const override {
        for (int32_t i = 0; i < count; ++i) {
            float* pixel = rgba + 4 * i;
            float gray = Gray(pixel[0], pixel[1], pixel[2]);
            gray = gray < 0.0f ? 0.0f : (gray > 1.0f ? 1.0f : gray);
            if (tint_)  // the tint's hue and saturation at the gray's lightness
                FromHslF(HslF{tintHsl_.hue, tintHsl_.saturation, gray}, pixel);
            else
                pixel[0] = pixel[1] = pixel[2] = gray;
        }
    }

private:
    // Sorted channels: the lowest, plus the middle's lead times the secondary's weight, plus the
    // top's lead times the primary's weight. Ties take red, then green, as the top.
    float Gray(float r, float g, float b) const {
        if (r >= g) {
            if (g >= b) return b + (g - b) * weights_[1] + (r - g) * weights_[0];  // r g b: yellow, red
            if (r >= b) return g + (b - g) * weights_[5] + (r - b) * weights_[0];  // r b g: magenta, red
            return g + (r - g) * weights_[5] + (b - r) * weights_[4];              // b r g: magenta, blue
        }
        if (r >= b) return b + (r - b) * weights_[1] + (g - r) * weights_[2];      // g r b: yellow, green
        if (g >= b) return r + (b - r) * weights_[3] + (g - b) * weights_[2];      // g b r: cyan, green
        return r + (g - r) * weights_[3] + (b - g) * weights_[4];                  // b g r: cyan, blue
    }

    bool tint_;
    HslF tintHsl_;
    float weights_[6];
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
