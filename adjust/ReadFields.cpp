#include "ReadFields.h"

#include <cstdio>
#include <string>

namespace liro::adjust {

int FieldIn(psd::ByteReader& data, int low, int high, std::string_view what) {
    const int value = data.I16(what);
    if (value < low || value > high) FailRange(data, what, value, low, high);
    return value;
}

void FailRange(const psd::ByteReader& data, std::string_view what, double value, double low, double high) {
    char text[96];
    std::snprintf(text, sizeof text, " %g outside [%g, %g]", value, low, high);
    data.Fail(psd::ReadErrorKind::Malformed, std::string(what) + text);
}

}  // namespace liro::adjust
