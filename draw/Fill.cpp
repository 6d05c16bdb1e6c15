/*
 * Finds a layer's fill among its information blocks and paints it a row at a time. ReadFill
 * returns a descriptor tagged with its kind, and SolidFill builds the same structure from a plain
 * colour. The FillPainter constructor resolves such a description once, into a solid colour, a
 * gradient ramp with its field, or a pattern with its placement, and Row then just reads that
 * state. Where the constructor finds no colour, gradient or pattern, it reports to `problems` and
 * sets up a substitute, so Row has no error path.
 */
#include "Fill.h"

#include <algorithm>
#include <cmath>

#include "psd/ByteReader.h"

namespace liro::draw {
namespace {

std::optional<FillKind> KindOf(std::string_view key) {
    if (key == "SoCo") return FillKind::Solid;
    if (key == "GdFl") return FillKind::Gradient;
    if (key == "PtFl") return FillKind::Pattern;
    return std::nullopt;
}

// A 32-bit document takes a descriptor's colour components (0 to 255) as its float samples
// divided by 255, and shows them through the curve the library turns float samples into bytes
// with (measured on the editor's composite of a 32-bit gradient fill: G 124 of an orange stop
// shows as 181, 255 x (124 / 255)^(1 / 2.2)).
double ShownAtFloat(double v) { return v > 0 ? std::pow(v, 0.4547069271758437) : 0; }
Rgb ShownAtFloat(const Rgb& c) { return Rgb{ShownAtFloat(c.r), ShownAtFloat(c.g), ShownAtFloat(c.b)}; }

// The gradient's stops blend as those float samples, and each blend shows through the curve.
void ToFloatDocument(Gradient& gradient) { gradient.shownThroughFloatCurve = true; }

}  // namespace

FillDescription SolidFill(const Rgb& colour) {
    FillDescription solid;
    solid.kind = FillKind::Solid;
    solid.key = "SoCo";
    auto object = std::make_shared<psd::Descriptor>();
    object->classId = "RGBC";
    for (const auto& [key, channel] : {std::pair{"Rd  ", colour.r}, std::pair{"Grn ", colour.g}, std::pair{"Bl  ", colour.b}}) {
        psd::DescriptorValue number;
        number.type = "doub";
        // ColourOf divides these by 255 again, so the colour survives the round trip.
        number.number = channel * 255;
        object->items.emplace_back(key, number);
    }
    psd::DescriptorValue value;
    value.type = "Objc";
    value.object = object;
    solid.descriptor.items.emplace_back("Clr ", value);
    return solid;
}

const char* FillName(FillKind kind) {
    switch (kind) {
        case FillKind::Gradient: return "gradient fill";
        case FillKind::Pattern: return "pattern fill";
        case FillKind::Solid:
        default: return "solid colour fill";
    }
}

std::optional<FillDescription> ReadFill(const psd::Document& document, const psd::Layer& layer,
                                        std::vector<std::string>& problems) {
    for (const psd::InformationArea& area : layer.information) {
        const std::optional<FillKind> kind = KindOf(area.key);
        const bool content = area.key == "vscg";
        if (!kind && !content) continue;
        try {
            psd::ByteReader data = psd::AreaOf(document, area, "'" + area.key + "'");
            FillDescription fill;
            fill.key = area.key;
            if (content) {
                // Reading the key also moves the reader on to the descriptor that follows it.
                fill.key = std::string(reinterpret_cast<const char*>(data.Bytes(4, "fill content key")), 4);
                const std::optional<FillKind> contentKind = KindOf(fill.key);
                // Leaves this block without a message and goes on to the next one.
                if (!contentKind) continue;
                fill.kind = *contentKind;
            } else {
                fill.kind = *kind;
            }
            fill.descriptor = psd::ReadVersionedDescriptor(data);
            return fill;
        } catch (const psd::ReadError& failure) {
            // The search goes on, so a later block can still supply the fill.
            problems.push_back(failure.Detail());
        }
    }
    return std::nullopt;
}

FillPainter::FillPainter(const FillDescription& fill, const psd::Document& document, const Box& alignBox,
                         const std::map<std::string, Pattern>& patterns, std::vector<std::string>& problems)
    : kind_(fill.kind) {
    const psd::Descriptor& d = fill.descriptor;
    switch (fill.kind) {
        case FillKind::Solid: {
            std::string problem;
            if (std::optional<Rgb> colour = ColourAt(d, "Clr ", &problem)) {
                // The curve comes before ToByte, so rounding to bytes happens once, on the shown
                // value.
                if (document.depth == 32) *colour = ShownAtFloat(*colour);
                solid_ = Color32{ToByte(colour->r), ToByte(colour->g), ToByte(colour->b), 255};
            }
            else
                problems.push_back("solid colour fill: " + problem + "; drawn black");
            break;
        }
        case FillKind::Gradient: {
            const psd::Descriptor* grdn = d.Object("Grad");
            const psd::Descriptor empty;
            // Without 'Grad' the empty descriptor still yields a gradient, with one default stop
            // in each list, so the ramp has something to sample.
            Gradient gradient = ReadGradient(grdn ? *grdn : empty, d.EnumOr("gradientsInterpolationMethod", ""), problems);
            // Has to precede the ramp, which samples the gradient when it is constructed.
            if (document.depth == 32) ToFloatDocument(gradient);
            if (!grdn) problems.push_back("gradient fill: no gradient ('Grad'); drawn black");
            ramp_ = std::make_shared<GradientRamp>(gradient);
            const GradientPlacement placement = ReadGradientPlacement(d);
            const Box canvas{0, 0, static_cast<double>(document.width), static_cast<double>(document.height)};
            // The field works out its axis from the box, so the alignment flag has to be read
            // first.
            field_.emplace(placement, placement.alignWithLayer ? alignBox : canvas);
            break;
        }
        case FillKind::Pattern: {
            const psd::Descriptor* reference = d.Object("Ptrn");
            const std::string id = reference ? reference->TextOr("Idnt", "") : "";
            const auto found = patterns.find(id);
            if (found == patterns.end()) {
                problems.push_back("pattern fill: pattern '" + id + "' is not among the document's patterns; drawn transparent");
                solid_ = Color32{0, 0, 0, 0};
                // Turning the painter solid keeps Row away from pattern_, which is still null.
                kind_ = FillKind::Solid;
                break;
            }
            pattern_ = std::make_shared<Pattern>(found->second);
            // A percentage: 50 becomes 0.5, and a missing item 1.
            patternPlacement_.scale = d.NumberOr("Scl ", 100) / 100;
            if (const psd::Descriptor* phase = d.Object("phase")) {
                patternPlacement_.phaseX = phase->NumberOr("Hrzn", 0);
                patternPlacement_.phaseY = phase->NumberOr("Vrtc", 0);
            }
            if (!std::isfinite(patternPlacement_.phaseX)) patternPlacement_.phaseX = 0;
            if (!std::isfinite(patternPlacement_.phaseY)) patternPlacement_.phaseY = 0;
            // A scale of zero or less, or one not finite, falls back to 1 instead of reaching
            // SamplePattern.
            if (!std::isfinite(patternPlacement_.scale) || patternPlacement_.scale <= 0) patternPlacement_.scale = 1;
            break;
        }
    }
}

// Relies on the constructor having set the members kind_ calls for: ramp_ and field_ together, or
// pattern_. Pixel x of `out` is document column left + x, so a row painted in pieces gets the same
// colours as one painted whole.
void FillPainter::Row(int64_t left, int64_t row, std::span<Color32> out) const {
    switch (kind_) {
        case FillKind::Solid: std::fill(out.begin(), out.end(), solid_); return;
        case FillKind::Gradient:
            for (size_t x = 0; x < out.size(); ++x) {
                // The field turns the pixel into a position along the gradient from 0 to 1, and
                // the ramp turns that into a colour.
                const Rgba& c = ramp_->At(field_->At(static_cast<double>(left + static_cast<int64_t>(x)), static_cast<double>(row)));
                out[x] = Color32{ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)};
            }
            return;
        case FillKind::Pattern:
            for (size_t x = 0; x < out.size(); ++x)
                out[x] = SamplePattern(*pattern_, patternPlacement_, static_cast<double>(left + static_cast<int64_t>(x)),
                                       static_cast<double>(row));
            return;
    }
}

}  // namespace liro::draw
