/*
 * Spills the vectors to arrays so that flagged lanes can take their byte from the scalar table
 * lookup.
 */
#include "mask/HdrBytesAvx2.h"

namespace liro::mask {

__attribute__((noinline, cold)) __m256i HdrBytesOfLanesNearWhole(__m256 limited, __m256i bytes, int nearWhole) {
    alignas(32) float samples[8];
    alignas(32) int32_t lanes[8];
    _mm256_store_ps(samples, limited);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), bytes);
    // With nearWhole 0x05, lanes 0 and 2 are replaced and the other six stay.
    for (int lane = 0; lane < 8; ++lane)
        if ((nearWhole >> lane) & 1) lanes[lane] = HdrByteFromTable(samples[lane]);
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
}

}  // namespace liro::mask
