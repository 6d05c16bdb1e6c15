// PackBits, the run-length coding of RLE channel rows: a header byte n in 0..127 copies the next
// n + 1 bytes, n in -127..-1 repeats the next byte 1 - n times, and -128 does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace liro::psd {

enum class PackBitsResult {
    Complete,      // the row's bytes gave exactly the expected bytes
    Short,         // the row's bytes ran out first; `produced` says how many came out
    Long,          // a run would write past the expected bytes
    RunsPastData,  // a run's header promises bytes the row does not have
};

struct PackBitsOutcome {
    PackBitsResult result;
    size_t produced;
};

// Unpacks one row of `sourceBytes` bytes into exactly `rowBytes` bytes at `row`.
PackBitsOutcome UnpackBitsRow(const uint8_t* source, size_t sourceBytes, uint8_t* row, size_t rowBytes);

}  // namespace liro::psd
