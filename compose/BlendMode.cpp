#include "BlendMode.h"

namespace liro::compose {
namespace {

constexpr std::string_view kKeys[kBlendModeCount] = {
    "pass", "norm", "diss", "dark", "mul ", "idiv", "lbrn", "dkCl", "lite", "scrn", "div ", "lddg", "lgCl", "over",
    "sLit", "hLit", "vLit", "lLit", "pLit", "hMix", "diff", "smud", "fsub", "fdiv", "hue ", "sat ", "colr", "lum ",
};

}  // namespace

std::optional<BlendMode> BlendModeFromKey(std::string_view key) {
    for (int mode = 0; mode < kBlendModeCount; ++mode)
        if (kKeys[mode] == key) return static_cast<BlendMode>(mode);
    return std::nullopt;
}

std::string_view BlendKey(BlendMode mode) { return kKeys[static_cast<int>(mode)]; }

}  // namespace liro::compose
