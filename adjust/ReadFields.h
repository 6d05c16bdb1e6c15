// Field reads shared by the adjustments' binary blocks: a 16-bit value checked against the range
// the editor writes, failing with the field's name and value.
#pragma once

#include <cstdint>
#include <string_view>

#include "psd/ByteReader.h"

namespace liro::adjust {

// A signed 16-bit field in [low, high].
int FieldIn(psd::ByteReader& data, int low, int high, std::string_view what);

// Throws Malformed: "<what> <value> outside [low, high]".
[[noreturn]] void FailRange(const psd::ByteReader& data, std::string_view what, double value, double low, double high);

}  // namespace liro::adjust
