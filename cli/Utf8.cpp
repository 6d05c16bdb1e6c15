#include "Utf8.h"

namespace liro::cli {

Utf8Character NextUtf8Character(std::string_view text) {
    const auto byte = [&](size_t n) { return static_cast<uint8_t>(text[n]); };
    const uint8_t lead = byte(0);
    Utf8Character invalid{lead, 1, false};
    size_t length;
    uint32_t codePoint, minimum;
    if (lead < 0x80) {
        return Utf8Character{lead, 1, true};
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07, minimum = 0x10000;
    } else {
        return invalid;
    }
    if (text.size() < length) return invalid;
    for (size_t n = 1; n < length; ++n) {
        if ((byte(n) & 0xC0) != 0x80) return invalid;
        codePoint = (codePoint << 6) | (byte(n) & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return invalid;
    return Utf8Character{codePoint, length, true};
}

bool IsControlOrFormat(uint32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) ||
           (codePoint >= 0x202A && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069);
}

}  // namespace liro::cli
