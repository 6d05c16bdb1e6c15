#include "TerminalText.h"

#include <cstdint>
#include <cstdio>

#include "Utf8.h"

namespace liro::cli {
namespace {

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%s%0*x", prefix, digits, value);
    out += buffer;
}

// Appends `text` with its controls escaped; with `quoting`, also `"` and `\`.
void AppendEscaped(std::string& out, std::string_view text, bool quoting) {
    while (!text.empty()) {
        const Utf8Character character = NextUtf8Character(text);
        const uint32_t c = character.codePoint;
        if (!character.valid) {
            AppendHex(out, "\\x", c, 2);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20) {
            AppendHex(out, "\\x", c, 2);
        } else if (IsControlOrFormat(c)) {
            AppendHex(out, "\\u", c, 4);
        } else if (quoting && (c == '"' || c == '\\')) {
            out += '\\';
            out += static_cast<char>(c);
        } else {
            out.append(text.substr(0, character.length));
        }
        text.remove_prefix(character.length);
    }
}

}  // namespace

std::string EscapeForTerminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendEscaped(out, text, false);
    return out;
}

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    AppendEscaped(out, text, true);
    out += '"';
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
        const bool ended = line_.back() == '\n';
        std::string escaped = EscapeForTerminal(std::string_view(line_).substr(0, line_.size() - (ended ? 1 : 0)));
        if (ended) escaped += '\n';
        line_.clear();
        if (target_->sputn(escaped.data(), static_cast<std::streamsize>(escaped.size())) !=
            static_cast<std::streamsize>(escaped.size()))
            return -1;
    }
    return target_->pubsync();
}

}  // namespace liro::cli
