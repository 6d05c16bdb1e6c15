// How the reader reports a malformed file: one ReadError "<file>: <place>: <problem>". The
// builders live out of line so that the parsing and decoding paths stay short.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Document.h"

namespace liro::psd {

[[noreturn]] void Fail(ReadErrorKind kind, std::string_view file, std::string_view place, std::string_view problem);

// "1 byte", "16 bytes": byte counts in problem texts.
std::string ByteCount(uint64_t count);

// `layer 3` before the layer's name is known, `layer 3 "Sky"` after it.
std::string LayerPlace(int index, const std::string* name);

// "'luni'": a four-character key as problem texts quote it, unprintable bytes as '?'.
std::string QuotedKey(const uint8_t* key);

}  // namespace liro::psd
