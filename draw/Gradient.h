// Gradients as the editor saves them (a `Grdn` object: colour stops, transparency stops, their
// midpoints, the smoothness and the interpolation method) and the shapes they are laid out in
// (linear, radial, angle, reflected, diamond, with angle, scale, offset, reverse and alignment).
// Fill layers, gradient maps, gradient overlays and strokes all read them from here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Colour.h"
#include "psd/Descriptor.h"

namespace liro::draw {

// Straight colour and opacity, each in [0, 1].
struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

// How colour changes between two stops (each method shaped by the smoothness). Classic blends
// the stored values; linear blends light (the values decoded from the sRGB curve, blended, encoded
// again); perceptual blends in a perceptually even space (Oklab) so that steps look even.
enum class GradientInterpolation { Classic, Linear, Perceptual };

struct GradientColourStop {
    double location = 0;  // 0 to 1 along the gradient
    double midpoint = 0.5;  // where, between the previous stop and this one, the two are half and half
    Rgb colour;
};

struct GradientOpacityStop {
    double location = 0;
    double midpoint = 0.5;
    double opacity = 1;
};

struct Gradient {
    std::string name;
    // A noise gradient (`GrdF` "ClNs"): its random colours come from the editor's own generator
    // and are not reproduced; such a gradient is drawn as its smooth stand-in (its range's middle).
    bool noise = false;
    double smoothness = 1;  // `Intr` / 4096: 0 straight blends, 1 the editor's smoothest
    GradientInterpolation interpolation = GradientInterpolation::Classic;
    std::vector<GradientColourStop> colours;    // sorted by location, at least one
    std::vector<GradientOpacityStop> opacities;  // sorted by location, at least one
    // In a 32-bit document the colours blend as float samples and are shown through the curve
    // 32-bit samples become bytes by (x^(1/2.2)): At gives the shown colour.
    bool shownThroughFloatCurve = false;

    // Colour and opacity at t (clamped to [0, 1]).
    Rgba At(double t) const;
};

// The gradient of a `Grdn` object. `interpolation` is the enclosing descriptor's
// `gradientsInterpolationMethod` value ("Gcls", "Lnr ", "Perc"; "" when absent: classic). A stop
// whose colour cannot be read is taken as black and noted in `problems`; a gradient with no
// stops at all is black to black, opaque.
Gradient ReadGradient(const psd::Descriptor& grdn, std::string_view interpolation, std::vector<std::string>& problems);

// The interpolation method named by a `gradientsInterpolationMethod` value.
GradientInterpolation InterpolationNamed(std::string_view value);

// A gradient's colours at `size` evenly spaced positions (entry i at t = i / (size - 1)), for
// loops that evaluate it per pixel.
class GradientRamp {
public:
    explicit GradientRamp(const Gradient& gradient, int size = 4096);
    const Rgba& At(double t) const {
        const double clamped = t > 0 ? (t < 1 ? t : 1) : 0;
        return entries_[static_cast<size_t>(clamped * last_ + 0.5)];
    }

private:
    std::vector<Rgba> entries_;
    double last_;
};

enum class GradientShape { Linear, Radial, Angle, Reflected, Diamond };

// Where a gradient lies: the fill layer's (or effect's) `Type`, `Angl`, `Scl `, `Ofst`, `Rvrs`,
// `Algn`, `Dthr`.
struct GradientPlacement {
    GradientShape shape = GradientShape::Linear;
    double angle = 90;      // degrees, counter-clockwise from pointing right
    double scale = 1;       // `Scl ` / 100
    double offsetX = 0, offsetY = 0;  // `Ofst` percent of the reference box
    bool reverse = false;
    bool alignWithLayer = true;  // reference box: the layer's (true) or the canvas (false)
    bool dither = false;         // noted only: the editor's dither noise is not reproduced
};

// The placement items of a descriptor (absent items keep their defaults; `Algn` absent is true
// for fill layers, as the editor's dialog starts).
GradientPlacement ReadGradientPlacement(const psd::Descriptor& descriptor);

// The box a gradient is laid out in, in document pixels.
struct Box {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// The position along the gradient, t in [0, 1], of each document pixel.
class GradientField {
public:
    GradientField(const GradientPlacement& placement, const Box& box);
    // The pixel whose top-left corner is (x, y): the editor samples gradients at pixel corners.
    double At(double x, double y) const;

private:
    GradientShape shape_;
    bool reverse_;
    double startX_, startY_;  // where t is 0: one end (linear) or the centre (the others)
    double axisX_, axisY_;    // from there to where t is 1, divided by its squared length
    double radius_;           // the axis's length
    double angleRadians_;
};

}  // namespace liro::draw
