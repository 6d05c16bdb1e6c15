#include "Vibrance.h"

#include <algorithm>

#include "Color.h"
#include "ReadFields.h"

namespace liro::adjust {
namespace {

double Saturated(double saturation, double amount) {
    if (amount <= 0) return saturation * (1 + amount);
    if (amount >= 1) return saturation > 0 ? 1 : 0;
    return std::min(1.0, saturation / (1 - amount));
}

class Vibrance final : public compose::Adjustment {
public:
    explicit Vibrance(const VibranceSettings& settings)
        : vibrance_(settings.vibrance / 100), saturation_(settings.saturation / 100) {}

    void Apply(float* rgba, int32_t count) const override {
        for (int32_t i = 0; i < count; ++i) {
            float* pixel = rgba + 4 * i;
            Hsl hsl = ToHsl(pixel[0], pixel[1], pixel[2]);
            if (hsl.saturation <= 0) continue;
            // Vibrance weighs in by how much saturation the colour lacks.
            hsl.saturation = Saturated(hsl.saturation, vibrance_ * (1 - hsl.saturation));
            hsl.saturation = Saturated(hsl.saturation, saturation_);
            FromHsl(hsl, pixel);
        }
    }

private:
    double vibrance_, saturation_;
};

}  // namespace

VibranceSettings ReadVibrance(const psd::Descriptor& descriptor, const psd::ByteReader& place) {
    VibranceSettings settings;
    settings.vibrance = descriptor.NumberOr("vibrance", 0);
    settings.saturation = descriptor.NumberOr("Strt", 0);
    if (!(settings.vibrance >= -100 && settings.vibrance <= 100)) FailRange(place, "vibrance", settings.vibrance, -100, 100);
    if (!(settings.saturation >= -100 && settings.saturation <= 100))
        FailRange(place, "vibrance saturation", settings.saturation, -100, 100);
    return settings;
}

std::shared_ptr<const compose::Adjustment> MakeVibrance(const VibranceSettings& settings) {
    return std::make_shared<Vibrance>(settings);
}

}  // namespace liro::adjust
