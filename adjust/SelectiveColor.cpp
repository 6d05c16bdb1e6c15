#include "SelectiveColor.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ReadFields.h"

namespace liro::adjust {
namespace {

class SelectiveColor final : public compose::Adjustment {
public:
    explicit SelectiveColor(const SelectiveColorSettings& settings) : settings_(settings) {}

    void Apply(float* rgba, int32_t count) const override {
        for (int32_t i = 0; i < count; ++i) {
            float* pixel = rgba + 4 * i;
            const std::array<double, 9> weights = FamilyWeights(pixel[0], pixel[1], pixel[2]);
            for (int c = 0; c < 3; ++c) {
                const double value = pixel[c];
                const double ink = 1 - value;  // cyan for red, magenta for green, yellow for blue
                double change = 0;
                for (int family = 0; family < 9; ++family) {
                    if (weights[family] <= 0) continue;
                    const double own = settings_.changes[family][c] / 100.0, black = settings_.changes[family][3] / 100.0;
                    // The black change adds ink where the colour has room, like the ink itself.
                    double amount = own + black * (1 + own);
                    if (!settings_.absolute) amount *= ink;
                    change += weights[family] * amount;
                }
                pixel[c] = static_cast<float>(std::clamp(value - change, 0.0, 1.0));
            }
        }
    }

private:
    SelectiveColorSettings settings_;
};

}  // namespace

SelectiveColorSettings ReadSelectiveColor(psd::ByteReader& data) {
    const uint16_t version = data.U16("selective colour version");
    if (version != 1) data.Fail(psd::ReadErrorKind::Unsupported, "selective colour version " + std::to_string(version));
    SelectiveColorSettings settings;
    const uint16_t method = data.U16("selective colour method");
    if (method > 1) data.Fail(psd::ReadErrorKind::Unsupported, "selective colour method " + std::to_string(method));
    settings.absolute = method == 1;
    data.Skip(8, "selective colour unused record");
    for (auto& family : settings.changes)
        for (int& change : family) change = FieldIn(data, -100, 100, "selective colour change");
    return settings;
}

std::array<double, 9> FamilyWeights(double r, double g, double b) {
    std::array<double, 9> weights{};
    const double high = std::max({r, g, b}), low = std::min({r, g, b});
    const double mid = r + g + b - high - low;
    // Primaries: the amount the top channel leads by; secondaries: the amount the two top channels
    // lead the third by.
    if (high > mid) {
        const int top = high == r ? 0 : (high == g ? 2 : 4);
        weights[static_cast<size_t>(top)] = high - mid;
    }
    if (mid > low) {
        const int bottom = low == b ? 1 : (low == r ? 3 : 5);  // yellows lack blue, cyans red, magentas green
        weights[static_cast<size_t>(bottom)] = mid - low;
    }
    weights[6] = low > 0.5 ? (low - 0.5) * 2 : 0;
    weights[8] = high < 0.5 ? (0.5 - high) * 2 : 0;
    weights[7] = std::max(0.0, 1 - (std::fabs(high - 0.5) + std::fabs(low - 0.5)));
    return weights;
}

std::shared_ptr<const compose::Adjustment> MakeSelectiveColor(const SelectiveColorSettings& settings) {
    return std::make_shared<SelectiveColor>(settings);
}

}  // namespace liro::adjust
