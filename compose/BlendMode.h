// The blend modes a layer or group record names by a four-character key.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace liro::compose {

enum class BlendMode : uint8_t {
    PassThrough,  // `pass`: groups only, their children blend straight into the backdrop
    Normal,
    Dissolve,
    Darken,
    Multiply,
    ColorBurn,
    LinearBurn,
    DarkerColor,
    Lighten,
    Screen,
    ColorDodge,
    LinearDodge,
    LighterColor,
    Overlay,
    SoftLight,
    HardLight,
    VividLight,
    LinearLight,
    PinLight,
    HardMix,
    Difference,
    Exclusion,
    Subtract,
    Divide,
    Hue,
    Saturation,
    Color,
    Luminosity,
};

inline constexpr int kBlendModeCount = static_cast<int>(BlendMode::Luminosity) + 1;

// `norm` -> Normal, ..., or nothing for a key the format does not name.
std::optional<BlendMode> BlendModeFromKey(std::string_view key);

// The mode's four-character key, such as "mul " or "pass".
std::string_view BlendKey(BlendMode mode);

}  // namespace liro::compose
