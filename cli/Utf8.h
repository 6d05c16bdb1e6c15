// One walk over UTF-8 text for everything that filters a document's names: the terminal filter
// and the file-name filter see the same characters and agree on which of them are controls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace liro::cli {

struct Utf8Character {
    uint32_t codePoint = 0;  // when valid; otherwise the byte's own value
    size_t length = 1;       // bytes taken from the text, at least 1
    bool valid = false;      // a well-formed sequence; else `length` is 1 and the byte stands alone
};

// The character at the start of non-empty `text`. A byte that starts no well-formed sequence
// (stray continuation, overlong form, surrogate, past U+10FFFF, cut short) is invalid on its own,
// so the walk goes on at the next byte.
Utf8Character NextUtf8Character(std::string_view text);

// Characters that change how text is shown rather than showing something: the C0 controls and
// DEL, the C1 controls U+0080 to U+009F, and the bidirectional embeddings, overrides and isolates
// (U+202A to U+202E, U+2066 to U+2069), which can make a name read as something it is not.
bool IsControlOrFormat(uint32_t codePoint);

}  // namespace liro::cli
