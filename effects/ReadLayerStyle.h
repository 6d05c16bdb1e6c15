// Reads a layer's effects from its `lmfx`, `lfx2` (`lfxs` on groups) or `lrFX` block (the first present, newest
// first). Damage is never fatal: a block or an effect that cannot be read becomes a warning naming
// the layer and the effect, and the rest is kept.
#pragma once

#include <optional>

#include "LayerStyle.h"
#include "psd/Document.h"

namespace liro::effects {

// The document's global light (image resource 1037) in degrees; 120, the editor's default, when
// the document has none.
double GlobalAngle(const psd::Document& document);

// Whether the layer may have effects to draw: an effects block whose master switch is on (the
// reader's `effectsEnabled`), or a group's `lfxs` or an `lmfx`, which only the style says.
bool MayHaveEffects(const psd::Layer& layer);

// The layer's style; nothing when the layer has no effects block. `style.enabled` is false when
// the master switch is off; `effects` then still lists what would be drawn.
std::optional<LayerStyle> ReadLayerStyle(const psd::Document& document, const psd::Layer& layer);

// The document's global altitude (image resource 1049) in degrees; 30 when it has none.
double GlobalAltitude(const psd::Document& document);

// The effects of one `lfx2`/`lmfx` descriptor (after its versions); warnings name `label`.
LayerStyle StyleFromDescriptor(const psd::Descriptor& descriptor, double globalAngle, const std::string& label,
                               double globalAltitude = 30.0);

// A blend mode enum value of a descriptor ("Nrml", "Mltp", "linearBurn", ...).
std::optional<compose::BlendMode> BlendModeFromDescriptorValue(std::string_view value);

// A colour object ("RGBC", "HSBC", "Grsc", "CMYC", "LbCl") as RGB.
std::optional<Color> ColorFromDescriptor(const psd::Descriptor& color);

// A contour object (`TrnS`, `MpgS`): its curve points sampled at 256 inputs.
Contour ContourFromDescriptor(const psd::Descriptor& contour);

}  // namespace liro::effects
