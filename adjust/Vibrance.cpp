#include "Vibrance.h"

#include <algorithm>

#include "Color.h"
#include "ReadFields.h"

namespace liro::adjust {
namespace {

inline float Saturated(float saturation, float amount) {
    if (amount <= 0.0f) return saturation * (1.0f + amount);
    if (amount >= 1.0f) return saturation > 0.0f ? 1.0f : 0.0f;
    const float raised = saturation / (1.0f - amount);
    return raised < 1.0f ? raised : 1.0f;
}

class Vibrance final : public compose::Adjustment {
public:
    explicit Vibrance(const VibranceSettings& settings)
        : vibrance_(static_cast<float>(settings.vibrance / 100)), saturation_(static_cast<float>(settings.saturation / 100)) {}

    void Apply(float* rgba, int32_t count) const override {
        for (int32_t i = 0; i < count; ++i) {
            float* pixel = rgba + 4 * i;
            HslF hsl = ToHslF(pixel[0], pixel[1], pixel[2]);
            if (hsl.saturation <= 0.0f) continue;
            // Vibrance weighs in by how much saturation the colour lacks.
            hsl.saturation = Saturated(hsl.saturation, vibrance_ * (1.0f - hsl.saturation));
            hsl.saturation = Saturated(hsl.saturation, saturation_);
            FromHslF(hsl, pixel);
        }
    }

private:
    float vibrance_, saturation_;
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
