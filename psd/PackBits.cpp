/*
 * Expands one PackBits row run by run, checking each run against the input and the output left
 * before writing it, so a broken row stops after its last whole run and `produced` counts just
 * those bytes.
 */
#include "PackBits.h"

#include <cstring>

namespace liro::psd {

PackBitsOutcome UnpackBitsRow(const uint8_t* source, size_t sourceBytes, uint8_t* row, size_t rowBytes) {
    size_t in = 0, out = 0;
    while (in < sourceBytes) {
        const int header = static_cast<int8_t>(source[in++]);
        if (header >= 0) {
            const size_t count = static_cast<size_t>(header) + 1;
            if (count > sourceBytes - in) return {PackBitsResult::RunsPastData, out};
            // `out` never passes `rowBytes`, so this subtraction cannot wrap.
            if (count > rowBytes - out) return {PackBitsResult::Long, out};
            std::memcpy(row + out, source + in, count);
            in += count;
            out += count;
        } else if (header != -128) {
            // Header -3 gives 1 - (-3) = 4 copies of the one byte that follows.
            const size_t count = static_cast<size_t>(1 - header);
            if (in == sourceBytes) return {PackBitsResult::RunsPastData, out};
            if (count > rowBytes - out) return {PackBitsResult::Long, out};
            std::memset(row + out, source[in++], count);
            out += count;
        }
    }
    return {out == rowBytes ? PackBitsResult::Complete : PackBitsResult::Short, out};
}

}  // namespace liro::psd
