#include "ChannelMixer.h"

#include <algorithm>
#include <string>

#include "ReadFields.h"

namespace liro::adjust {
namespace {

class ChannelMixer final : public compose::Adjustment {
public:
    explicit ChannelMixer(const ChannelMixerSettings& settings) {
        for (int out = 0; out < 3; ++out) {
            const MixerRow& row = settings.rows[settings.monochrome ? 0 : out];
            for (int in = 0; in < 3; ++in) matrix_[out][in] = static_cast<float>(row.weights[in] / 100);
            constant_[out] = static_cast<float>(row.constant / 100);
        }
    }

    void Apply(float* rgba, int32_t count) const override {
        for (int32_t i = 0; i < count; ++i) {
            float* pixel = rgba + 4 * i;
            const float r = pixel[0], g = pixel[1], b = pixel[2];
            for (int out = 0; out < 3; ++out) {
                const float value = matrix_[out][0] * r + matrix_[out][1] * g + matrix_[out][2] * b + constant_[out];
                pixel[out] = std::clamp(value, 0.0f, 1.0f);
            }
        }
    }

private:
    float matrix_[3][3];
    float constant_[3];
};

}  // namespace

ChannelMixerSettings ReadChannelMixer(psd::ByteReader& data) {
    const uint16_t version = data.U16("channel mixer version");
    if (version != 1) data.Fail(psd::ReadErrorKind::Unsupported, "channel mixer version " + std::to_string(version));
    ChannelMixerSettings settings;
    settings.monochrome = data.U16("channel mixer monochrome") != 0;
    for (MixerRow& row : settings.rows) {
        for (double& weight : row.weights) weight = FieldIn(data, -200, 200, "channel mixer weight");
        data.Skip(2, "channel mixer black weight");
        row.constant = FieldIn(data, -200, 200, "channel mixer constant");
    }
    return settings;
}

std::shared_ptr<const compose::Adjustment> MakeChannelMixer(const ChannelMixerSettings& settings) {
    return std::make_shared<ChannelMixer>(settings);
}

}  // namespace liro::adjust
