// A layer's effects as the editor saves them (`lfx2`, `lmfx` or the older `lrFX`), read into
// plain values: which effects, in what mode, colour, size and place. Lengths are in document
// pixels with the effects' scale already applied; angles in degrees, the document's global light
// already taken where an effect follows it.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "compose/BlendMode.h"
#include "psd/Descriptor.h"

namespace liro::effects {

enum class EffectKind {
    DropShadow,
    OuterGlow,
    PatternOverlay,
    GradientOverlay,
    ColorOverlay,
    Satin,
    InnerGlow,
    InnerShadow,
    Stroke,
    BevelEmboss,
};

// "drop shadow", "stroke", ...: how warnings and the manifest name an effect.
const char* EffectName(EffectKind kind);

struct Color {
    float r = 0, g = 0, b = 0;  // [0, 1]
};

enum class StrokePosition { Outside, Inside, Center };
enum class FillKind { Color, Gradient, Pattern };
enum class GlowSource { Edge, Center };
enum class BevelStyle { Inner, Outer, Emboss, PillowEmboss, StrokeEmboss };
enum class BevelTechnique { Smooth, ChiselHard, ChiselSoft };

// A bevel's second light: highlight and shadow each with a mode, colour and opacity.
struct BevelShading {
    BevelStyle style = BevelStyle::Inner;
    BevelTechnique technique = BevelTechnique::Smooth;
    double depth = 1;        // `srgR` / 100
    double soften = 0;       // pixels
    double altitude = 30;    // degrees above the horizon
    bool up = true;          // direction: up (highlight towards the light) or down
    compose::BlendMode highlightMode = compose::BlendMode::Screen, shadowMode = compose::BlendMode::Multiply;
    Color highlight{1, 1, 1}, shadow{0, 0, 0};
    float highlightOpacity = 0.75f, shadowOpacity = 0.75f;
    bool texture = false;    // `useTexture`: not drawn
};

// A contour (transfer curve) sampled at 256 points: input coverage -> output coverage, [0, 1].
struct Contour {
    std::array<float, 256> table{};
    bool linear = true;  // the identity, skipped when drawing
};
Contour LinearContour();

struct Effect {
    EffectKind kind = EffectKind::ColorOverlay;
    compose::BlendMode mode = compose::BlendMode::Normal;
    float opacity = 1.0f;  // [0, 1]
    Color color;
    double size = 0;      // blur or stroke width, pixels
    double spread = 0;    // spread (outer effects) or choke (inner effects), [0, 1]
    double distance = 0;  // offset of shadows and satin, pixels
    double angle = 0;     // light direction, degrees, counter-clockwise from the right
    double range = 1;     // glows: the part of the glow the contour spans, (0, 1]
    double noise = 0;     // [0, 1]: shadows and glows, in amount (the editor's pattern is its own)
    bool precise = false;  // glows: distance-based edge instead of a blur
    GlowSource source = GlowSource::Edge;
    bool invert = false;  // satin
    bool knockout = true;  // drop shadow: hidden under the layer's own pixels
    Contour contour;
    BevelShading bevel;  // bevel and emboss
    StrokePosition position = StrokePosition::Outside;
    FillKind fill = FillKind::Color;
    // Gradient and pattern fills keep their descriptor for the painters that draw them.
    std::shared_ptr<const psd::Descriptor> descriptor;
};

struct LayerStyle {
    bool enabled = true;  // the master switch
    std::vector<Effect> effects;  // the enabled ones, in the file's order
    // Effects the drawing leaves out or draws in part ("bevel and emboss: not drawn"), and damage.
    std::vector<std::string> warnings;
};

}  // namespace liro::effects
