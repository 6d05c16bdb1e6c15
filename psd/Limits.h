// The format's limits on sizes, by version: 1 (PSD) and 2 (PSB, the large document format).
#pragma once

#include <cstdint>

namespace liro::psd {

inline constexpr uint32_t kPsdMaxSide = 30000;
inline constexpr uint32_t kPsbMaxSide = 300000;
inline constexpr uint16_t kMaxDocumentChannels = 56;

inline uint32_t MaxSide(int version) { return version == 2 ? kPsbMaxSide : kPsdMaxSide; }
inline const char* FormatName(int version) { return version == 2 ? "PSB" : "PSD"; }
// PSB widens section, channel and some block lengths, and RLE row counts, from 4 bytes to 8 (counts: 2 to 4).
inline bool IsLarge(int version) { return version == 2; }

}  // namespace liro::psd
