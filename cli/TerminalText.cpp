#include "TerminalText.h"

#include <cstdint>
#include <cstdio>

namespace liro::cli {
namespace {

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%s%0*x", prefix, digits, value);
    out += buffer;
}

// The length of the well-formed UTF-8 sequence at the start of `text` and its code point, or 0
// when the first byte does not start one (stray continuation, overlong form, surrogate, past
// U+10FFFF, cut short).
size_t DecodeUtf8(std::string_view text, uint32_t& codePoint) {
    const auto byte = [&](size_t n) { return static_cast<uint8_t>(text[n]); };
    const uint8_t lead = byte(0);
    size_t length;
    uint32_t minimum;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (size_t n = 1; n < length; ++n) {
        if ((byte(n) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(n) & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string EscapeForTerminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        uint32_t codePoint = 0;
        const size_t length = DecodeUtf8(text, codePoint);
        if (length == 0) {
            AppendHex(out, "\\x", static_cast<uint8_t>(text[0]), 2);
            text.remove_prefix(1);
            continue;
        }
        if ((codePoint < 0x20 && codePoint != '\n' && codePoint != '\t') || codePoint == 0x7F)
            AppendHex(out, "\\x", codePoint, 2);
        else if (codePoint >= 0x80 && codePoint <= 0x9F)
            AppendHex(out, "\\u", codePoint, 4);
        else
            out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

TerminalSafeBuffer::int_type TerminalSafeBuffer::overflow(int_type character) {
    if (traits_type::eq_int_type(character, traits_type::eof())) return traits_type::not_eof(character);
    line_.push_back(traits_type::to_char_type(character));
    if (line_.back() == '\n' && sync() != 0) return traits_type::eof();
    return character;
}

int TerminalSafeBuffer::sync() {
    if (!line_.empty()) {
        const std::string escaped = EscapeForTerminal(line_);
        line_.clear();
        if (target_->sputn(escaped.data(), static_cast<std::streamsize>(escaped.size())) !=
            static_cast<std::streamsize>(escaped.size()))
            return -1;
    }
    return target_->pubsync();
}

}  // namespace liro::cli
