#include "Text.h"

namespace liro::psd {
namespace {

void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

std::string Latin1ToUtf8(const uint8_t* bytes, uint64_t count) {
    std::string out;
    for (uint64_t i = 0; i < count; ++i) AppendUtf8(out, bytes[i]);
    return out;
}

std::string Utf16BeToUtf8(const uint8_t* bytes, uint64_t units) {
    // Some writers count a terminating NUL in the name's length.
    while (units > 0 && bytes[2 * (units - 1)] == 0 && bytes[2 * (units - 1) + 1] == 0) --units;
    std::string out;
    for (uint64_t i = 0; i < units; ++i) {
        uint32_t unit = uint32_t{bytes[2 * i]} << 8 | bytes[2 * i + 1];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
            uint32_t next = uint32_t{bytes[2 * i + 2]} << 8 | bytes[2 * i + 3];
            if (next >= 0xDC00 && next < 0xE000) {
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        AppendUtf8(out, (unit >= 0xD800 && unit < 0xE000) ? 0xFFFD : unit);
    }
    return out;
}

}  // namespace liro::psd
