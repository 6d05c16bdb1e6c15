#include "SafeName.h"

#include <cstdio>

namespace liro::cli {
namespace {

bool IsSafe(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '.' || byte == '_' || byte == '-';
}

// Bytes taken by the UTF-8 sequence that starts with `lead`: its continuation bytes are only
// counted when they are there, so a broken sequence still advances byte by byte.
size_t SequenceLength(std::string_view text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t expected = lead >= 0xF0 && lead <= 0xF7 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xC0 && lead <= 0xDF ? 2 : 1;
    size_t length = 1;
    while (length < expected && at + length < text.size() &&
           (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80)
        ++length;
    return length;
}

}  // namespace

std::string SafeName(std::string_view name) {
    std::string safe;
    for (size_t at = 0; at < name.size() && safe.size() < kSafeNameLimit;) {
        const auto byte = static_cast<unsigned char>(name[at]);
        if (IsSafe(byte)) {
            safe += static_cast<char>(byte);
            ++at;
        } else {
            safe += '_';
            at += SequenceLength(name, at);
        }
    }
    for (char& c : safe) {
        if (c != '.') break;
        c = '_';
    }
    return safe.empty() ? "layer" : safe;
}

std::string LayerFileName(int index, std::string_view name) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%03d-", index);
    return prefix + SafeName(name) + ".png";
}

}  // namespace liro::cli
