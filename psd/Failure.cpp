/*
 * Builds the text of read errors and throws them: the helpers format parts of a place or problem,
 * and Fail joins the two into the detail that ReadError keeps apart from the file's name.
 */
#include "Failure.h"

namespace liro::psd {

void Fail(ReadErrorKind kind, std::string_view file, std::string_view place, std::string_view problem) {
    std::string detail;
    detail.reserve(place.size() + problem.size() + 2);
    detail.append(place).append(": ").append(problem);
    throw ReadError(kind, std::string(file), detail);
}

std::string ByteCount(uint64_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

std::string LayerPlace(int index, const std::string* name) {
    std::string place = "layer " + std::to_string(index);
    if (name == nullptr) return place;
    // Quotes and backslashes in the name are escaped, so the quoted name ends where it seems to.
    place += " \"";
    for (const char c : *name) {
        // Layer 3 named A"B becomes layer 3 "A\"B".
        if (c == '"' || c == '\\') place += '\\';
        place += c;
    }
    return place + "\"";
}

// Reads exactly four bytes, no terminator needed. The result is always six characters, so callers
// can drop the quotes with substr(1, 4).
std::string QuotedKey(const uint8_t* key) {
    std::string text = "'";
    for (int i = 0; i < 4; ++i) text += (key[i] >= 0x20 && key[i] < 0x7f) ? static_cast<char>(key[i]) : '?';
    return text + "'";
}

}  // namespace liro::psd
