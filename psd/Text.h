// Layer names as the file stores them, turned into UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace liro::psd {

// Each byte is the code point of the same value.
std::string Latin1ToUtf8(const uint8_t* bytes, uint64_t count);

// `units` UTF-16 code units, big-endian. A lone surrogate becomes U+FFFD; trailing NULs are dropped.
std::string Utf16BeToUtf8(const uint8_t* bytes, uint64_t units);

}  // namespace liro::psd
