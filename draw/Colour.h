// Colours as descriptors name them ("Clr " items of fill layers, gradient stops, strokes,
// artboards), turned into the RGB the compositor blends in. The document's own pixels reach RGB
// through the library's decoders; a descriptor colour follows the same formulas (CMYK by ink
// products, Lab through XYZ to sRGB), so a fill and the pixels beside it agree.
#pragma once

#include <optional>
#include <string>

#include "psd/Descriptor.h"

namespace liro::draw {

// Straight RGB in [0, 1].
struct Rgb {
    double r = 0, g = 0, b = 0;
};

// The colour of a colour object: "RGBC" (`Rd  `, `Grn `, `Bl  ` 0-255, or `redFloat`... 0-1),
// "HSBC" (`H   ` degrees, `Strt`, `Brgh` percent), "CMYC" (`Cyn `, `Mgnt`, `Ylw `, `Blck`
// percent), "LbCl" (`Lmnc` 0-100, `A   `, `B   `), "Grsc" (`Gry ` percent of black) and book
// colours ("BkCl"), which carry their Lab or other value among their items. Nothing when the
// object names no colour it can read; `problem` then says why.
std::optional<Rgb> ColourOf(const psd::Descriptor& colour, std::string* problem = nullptr);

// The colour object at `key` of `parent` (usually "Clr "), as ColourOf reads it.
std::optional<Rgb> ColourAt(const psd::Descriptor& parent, const char* key, std::string* problem = nullptr);

// Each channel of a colour in [0, 1] to a byte, rounded to nearest.
uint8_t ToByte(double channel);

}  // namespace liro::draw
