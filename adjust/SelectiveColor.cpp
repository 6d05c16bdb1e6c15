#include "SelectiveColor.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ReadFields.h"

namespace liro::adjust {
namespace {

class SelectiveColor final : public compose::Adjustment {
public:
    explicit SelectiveColor(const SelectiveColorSettings& settings) : relative_(!settings.absolute) {
        for (int family = 0; family < 9; ++family) {
            Family active{family, {}};
            bool any = false;
            for (int c = 0; c < 3; ++c) {
                const double own = settings.changes[family][c] / 100.0, black = settings.changes[family][3] / 100.0;
                // The black change adds ink where the colour has room, like the ink itself.
                active.amount[c] = static_cast<float>(own + black * (1 + own));
                any = any || active.amount[c] != 0.0f;
            }
            if (any) families_[activeCount_++] = active;
        }
    }

    void Apply(float* rgba, int32_t count) const override {
        if (activeCount_ == 0) return;
        for (int32_t i = 0; i < count; ++i) {
            float* pixel = rgba + 4 * i;
            const std::array<double, 9> weights = FamilyWeights(pixel[0], pixel[1], pixel[2]);
            float change[3] = {0.0f, 0.0f, 0.0f};
            for (int f = 0; f < activeCount_; ++f) {
                const float weight = static_cast<float>(weights[static_cast<size_t>(families_[f].index)]);
                for (int c = 0; c < 3; ++c) change[c] += weight * families_[f].amount[c];
            }
            for (int c = 0; c < 3; ++c) {
                const float ink = 1.0f - pixel[c];  // cyan for red, magenta for green, yellow for blue
                const float value = pixel[c] - (relative_ ? change[c] * ink : change[c]);
                pixel[c] = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
            }
        }
    }

private:
    struct Family {
        int index;
        float amount[3];
    };
    bool relative_;
    int activeCount_ = 0;
    Family families_[9]{};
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

std::shared_ptr<const compose::Adjustment> MakeSelectiveColor(const SelectiveColorSettings& settings) {
    return std::make_shared<SelectiveColor>(settings);
}

}  // namespace liro::adjust
