#include "Exposure.h"

#include <bit>
#include <cmath>
#include <string>

#include "ChannelTables.h"
#include "ReadFields.h"

namespace liro::adjust {
namespace {

double FloatIn(psd::ByteReader& data, double low, double high, std::string_view what) {
    const double value = std::bit_cast<float>(data.U32(what));
    if (!(value >= low && value <= high)) FailRange(data, what, value, low, high);
    return value;
}

constexpr double kEncoding = 2.2;

}  // namespace

ExposureSettings ReadExposure(psd::ByteReader& data) {
    const uint16_t version = data.U16("exposure version");
    if (version != 1) data.Fail(psd::ReadErrorKind::Unsupported, "exposure version " + std::to_string(version));
    ExposureSettings settings;
    settings.exposure = FloatIn(data, -20, 20, "exposure");
    settings.offset = FloatIn(data, -0.5, 0.5, "exposure offset");
    settings.gamma = FloatIn(data, 0.01, 9.99, "exposure gamma");
    return settings;
}

double ExposureMap(const ExposureSettings& settings, double value) {
    double linear = std::pow(value, kEncoding) * std::exp2(settings.exposure) + settings.offset;
    if (linear <= 0) return 0;
    linear = std::pow(linear, 1.0 / settings.gamma);
    return std::pow(linear, 1.0 / kEncoding);
}

std::shared_ptr<const compose::Adjustment> MakeExposure(const ExposureSettings& settings) {
    const ChannelTable table = TableOf([&](double v) { return ExposureMap(settings, v); });
    return std::make_shared<ChannelTables>(table, table, table);
}

}  // namespace liro::adjust
