#include "SafeName.h"

#include <cstdio>

#include "Utf8.h"

namespace liro::cli {

std::string SafeName(std::string_view name) {
    std::string safe;
    while (!name.empty()) {
        const Utf8Character character = NextUtf8Character(name);
        const bool replaced = !character.valid || character.codePoint == '/' || IsControlOrFormat(character.codePoint);
        const std::string_view kept = replaced ? std::string_view("_") : name.substr(0, character.length);
        if (safe.size() + kept.size() > kSafeNameLimit) break;
        safe += kept;
        name.remove_prefix(character.length);
    }
    for (char& c : safe) {
        if (c != '.') break;
        c = '_';
    }
    return safe.empty() ? "layer" : safe;
}

int LayerIndexDigits(size_t layerCount) {
    int digits = 1;
    for (size_t count = layerCount; count >= 10; count /= 10) ++digits;
    return digits < 3 ? 3 : digits;
}

std::string LayerFileName(int index, std::string_view name, int digits) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%0*d-", digits, index);
    return prefix + SafeName(name) + ".png";
}

}  // namespace liro::cli
