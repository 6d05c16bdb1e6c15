// ZIP channel data: one zlib stream that inflates to the plane's bytes, inflated by libdeflate.
#pragma once

#include <cstddef>
#include <cstdint>

namespace liro::psd {

// Deflate cannot expand data by more than about 1032:1 (a 258-byte match per one or two bits), so
// a stream claimed to give more than this many bytes per input byte is broken.
inline constexpr uint64_t kMaxInflateRatio = 1032;

enum class InflateResult {
    Complete,   // exactly `outputBytes` bytes came out
    BadData,    // not a valid zlib stream
    Short,      // the stream ended early; `produced` says how many bytes came out
    Long,       // the stream holds more than `outputBytes`
};

struct InflateOutcome {
    InflateResult result;
    size_t produced;
};

InflateOutcome InflateZlib(const uint8_t* source, size_t sourceBytes, uint8_t* output, size_t outputBytes);

}  // namespace liro::psd
