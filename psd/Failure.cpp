#include "Failure.h"

#include "Document.h"

namespace liro::psd {

void Fail(std::string_view file, std::string_view place, std::string_view problem) {
    std::string message;
    message.reserve(file.size() + place.size() + problem.size() + 4);
    message.append(file).append(": ").append(place).append(": ").append(problem);
    throw ReadError(message);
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
        if (c == '"' || c == '\\') place += '\\';
        place += c;
    }
    return place + "\"";
}

std::string QuotedKey(const uint8_t* key) {
    std::string text = "'";
    for (int i = 0; i < 4; ++i) text += (key[i] >= 0x20 && key[i] < 0x7f) ? static_cast<char>(key[i]) : '?';
    return text + "'";
}

}  // namespace liro::psd
