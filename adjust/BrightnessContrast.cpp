#include "BrightnessContrast.h"

#include <algorithm>
#include <string>

#include "ChannelTables.h"
#include "Curves.h"
#include "ReadFields.h"

namespace liro::adjust {
namespace {

// The current algorithm's approximation: the midpoint moves by this much of the brightness, the
// quarter tones by this much of the contrast (fitted to the editor's composites).
constexpr double kMidpointPerBrightness = 0.8, kQuarterPerContrast = 0.35;
// Contrast +100 of the legacy algorithm: a threshold at the mean, as a very steep line.
constexpr double kSteepest = 255.0;

std::array<double, 256> Through(const std::vector<std::pair<int, int>>& points) { return CurveLevels(points); }

}  // namespace

BrightnessContrastSettings ReadBrightnessContrast(psd::ByteReader& data) {
    BrightnessContrastSettings settings;
    settings.brightness = FieldIn(data, -150, 150, "brightness");
    settings.contrast = FieldIn(data, -100, 100, "contrast");
    settings.mean = FieldIn(data, 0, 255, "brightness/contrast mean");
    settings.legacy = true;
    return settings;
}

BrightnessContrastSettings ReadBrightnessContrastDescriptor(psd::ByteReader& data) {
    const psd::Descriptor descriptor = psd::ReadVersionedDescriptor(data);
    BrightnessContrastSettings settings;
    const double brightness = descriptor.NumberOr("Brgh", 0), contrast = descriptor.NumberOr("Cntr", 0),
                 mean = descriptor.NumberOr("means", 127);
    if (!(brightness >= -150 && brightness <= 150)) FailRange(data, "brightness", brightness, -150, 150);
    if (!(contrast >= -100 && contrast <= 100)) FailRange(data, "contrast", contrast, -100, 100);
    if (!(mean >= 0 && mean <= 255)) FailRange(data, "brightness/contrast mean", mean, 0, 255);
    settings.brightness = static_cast<int>(brightness);
    settings.contrast = static_cast<int>(contrast);
    settings.mean = static_cast<int>(mean);
    settings.legacy = descriptor.BoolOr("useLegacy", false);
    return settings;
}

double LegacyBrightnessContrast(const BrightnessContrastSettings& settings, double value) {
    const double c = settings.contrast / 100.0;
    const double slope = c >= 0 ? (c >= 1 ? kSteepest : std::min(kSteepest, 1 / (1 - c))) : 1 + c;
    const double level = settings.mean + (value * 255 + settings.brightness - settings.mean) * slope;
    return std::clamp(level / 255, 0.0, 1.0);
}

double CurrentBrightnessContrast(const BrightnessContrastSettings& settings, double value) {
    const int midpoint = std::clamp(static_cast<int>(128 + kMidpointPerBrightness * settings.brightness), 1, 254);
    const int quarter = static_cast<int>(kQuarterPerContrast * settings.contrast);
    const std::array<double, 256> brightness = Through({{0, 0}, {128, midpoint}, {255, 255}});
    const std::array<double, 256> contrast =
        Through({{0, 0}, {64, std::clamp(64 - quarter, 0, 255)}, {192, std::clamp(192 + quarter, 0, 255)}, {255, 255}});
    const double level = std::clamp(value * 255, 0.0, 255.0);
    const int index = std::min(254, static_cast<int>(level));
    const double bright = brightness[index] + (level - index) * (brightness[index + 1] - brightness[index]);
    const int second = std::min(254, static_cast<int>(bright));
    return (contrast[second] + (bright - second) * (contrast[second + 1] - contrast[second])) / 255;
}

std::shared_ptr<const compose::Adjustment> MakeBrightnessContrast(const BrightnessContrastSettings& settings) {
    const ChannelTable table = settings.legacy
                                   ? TableOf([&](double v) { return LegacyBrightnessContrast(settings, v); })
                                   : TableOf([&](double v) { return CurrentBrightnessContrast(settings, v); });
    return std::make_shared<ChannelTables>(table, table, table);
}

}  // namespace liro::adjust
