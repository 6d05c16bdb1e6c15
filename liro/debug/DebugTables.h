// The entries' debug tables, as the entry debug queries hand them out: kinds 0 to 2 are the
// method, document and statement counts, kinds 3 to 11 the addresses of the tables, and every
// other kind 0. They read constant data only, so they work before binding and on any thread.
#pragma once

#include <stdint.h>

namespace liro::debug {

inline constexpr int64_t kJobEntryCount = 2;

int64_t QueryAlphaMaskJobTables(uint32_t kind);
int64_t QueryDecoderJobTables(uint32_t kind);

}  // namespace liro::debug
