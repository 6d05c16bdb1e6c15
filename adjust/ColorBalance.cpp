#include "ColorBalance.h"

#include <algorithm>

#include "ChannelTables.h"
#include "Color.h"
#include "ReadFields.h"

namespace liro::adjust {
namespace {

// The tone bands: shadows fall off around a third, highlights rise around two thirds, midtones
// between; each band weighs at most 0.7 of its slider.
constexpr double kBandWidth = 0.25, kBandCentre = 0.333, kBandScale = 0.7;

class PreservingBalance final : public compose::Adjustment {
public:
    explicit PreservingBalance(const ChannelTables& tables) : tables_(tables.Tables()) {}

    void Apply(float* rgba, int32_t count) const override {
        for (int32_t i = 0; i < count; ++i) {
            float* pixel = rgba + 4 * i;
            const float high = std::max(pixel[0], std::max(pixel[1], pixel[2]));
            const float low = std::min(pixel[0], std::min(pixel[1], pixel[2]));
            for (int c = 0; c < 3; ++c) pixel[c] = Lookup(tables_[c], pixel[c]);
            HslF after = ToHslF(pixel[0], pixel[1], pixel[2]);
            after.lightness = (high + low) * 0.5f;
            FromHslF(after, pixel);
        }
    }

private:
    std::array<ChannelTable, 3> tables_;
};

}  // namespace

ColorBalanceSettings ReadColorBalance(psd::ByteReader& data) {
    ColorBalanceSettings settings;
    for (auto& tone : settings.shifts)
        for (int& shift : tone) shift = FieldIn(data, -100, 100, "colour balance shift");
    settings.preserveLuminosity = data.U8("colour balance preserve luminosity") != 0;
    return settings;
}

double BalanceMap(double value, int shadows, int midtones, int highlights) {
    const double shadowWeight = std::clamp((value - kBandCentre) / -kBandWidth + 0.5, 0.0, 1.0) * kBandScale;
    const double midWeight = std::clamp((value - kBandCentre) / kBandWidth + 0.5, 0.0, 1.0) *
                             std::clamp((value + kBandCentre - 1) / -kBandWidth + 0.5, 0.0, 1.0) * kBandScale;
    const double highWeight = std::clamp((value + kBandCentre - 1) / kBandWidth + 0.5, 0.0, 1.0) * kBandScale;
    value += (shadows * shadowWeight + midtones * midWeight + highlights * highWeight) / 100.0;
    return std::clamp(value, 0.0, 1.0);
}

std::shared_ptr<const compose::Adjustment> MakeColorBalance(const ColorBalanceSettings& settings) {
    std::array<ChannelTable, 3> tables;
    for (int c = 0; c < 3; ++c)
        tables[c] = TableOf([&](double v) {
            return BalanceMap(v, settings.shifts[0][c], settings.shifts[1][c], settings.shifts[2][c]);
        });
    const ChannelTables balance(tables[0], tables[1], tables[2]);
    if (settings.preserveLuminosity) return std::make_shared<PreservingBalance>(balance);
    return std::make_shared<ChannelTables>(balance);
}

}  // namespace liro::adjust
