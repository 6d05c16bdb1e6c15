// Runs a function over the rows 0 .. rows - 1 on `threads` threads, handing out bands of rows as
// the threads finish them. Each thread gets its index, so it can keep scratch rows of its own.
#pragma once

#include <cstdint>
#include <functional>

namespace liro::compose {

// `work(thread, firstRow, endRow)` for disjoint bands that cover every row once. The first
// exception thrown on any thread stops the handing out and is rethrown here.
void ForEachRowBand(int32_t rows, int threads, const std::function<void(int, int32_t, int32_t)>& work);

}  // namespace liro::compose
